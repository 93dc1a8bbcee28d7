\name{glide_importance}
\alias{glide_importance}
\alias{glide_importance.default}
\alias{glide_importance.formula}
\alias{glide_measures}
\title{Relative Importance Measures of a Moving-Window Regression}
\description{
Returns, for the window ending at every row, the relative importance of each
regressor in the weighted least-squares regression of \code{y} on the
columns of \code{x} by one or several measures: the Shapley split
(\code{"lmg"}, as \code{\link{glide_shap}}) and six others computed from the
window's weighted cross-products. One \code{type} gives a matrix, \code{ts}
or xts series like \code{x}, one column per regressor (or group) and one row
per window, of class \code{"glide_importance"}, which inherits
\code{"glide_split"}; several types give a list of those named by type, of
class \code{"glide_measures"}.
}
\usage{
glide_importance(x, ...)

\method{glide_importance}{default}(x, y, width,
                 weights = rep(1, min(NROW(x), width)), intercept = TRUE,
                 min_obs = width, complete_obs = TRUE, mark_na = FALSE,
                 online = NULL, ..., type = "lmg", row_weights = NULL,
                 singular = c("drop", "na"), groups = NULL, always = NULL)

\method{glide_importance}{formula}(formula, data, ...)
}
\arguments{
  \item{x, y, width, weights, intercept, min_obs, complete_obs, mark_na,
    online, row_weights, formula, data}{as for \code{\link{glide_shap}},
    with the same checks and messages; \code{x} may have any number of columns the
    windows' rows support, except that \code{"lmg"} splits among at most 30
    regressors (or players).}
  \item{\dots}{for the formula method, the arguments of the default method
    from \code{width} on, and \code{index} as for \code{glide_shap()}; for
    the default method, nothing.}
  \item{type}{one or more of \code{"lmg"}, \code{"last"}, \code{"first"},
    \code{"betasq"}, \code{"pratt"}, \code{"genizi"} and \code{"car"}, in
    the order the result lists them. See \sQuote{Details}.}
  \item{singular}{what a window whose columns are linearly dependent in it
    gives, as for \code{\link{glide_shap}}: with \code{"drop"} (the
    default) \code{"lmg"}, \code{"last"} and \code{"first"} take each
    model's R-squared from the span of its columns, so a constant column
    adds 0 last and alone, while \code{"betasq"}, \code{"pratt"},
    \code{"genizi"} and \code{"car"}, which need the full model's
    coefficients or its correlation matrix's roots, are \code{NA} there
    (counted as undefined, see \sQuote{Details}); \code{"na"} makes such a
    window \code{NA} for every type.}
  \item{groups, always}{as for \code{\link{glide_shap}}: columns that act
    together as one player, and columns in every model. Only
    \code{"lmg"}, \code{"last"} and \code{"first"} are defined for them;
    the other types are refused with an error that names them.}
}
\details{
In every window, write \eqn{R^2(S)}{R2(S)} for the R-squared of the
regression on the regressors in \eqn{S}, \eqn{b} for the full model's
coefficients, and, over the window's complete rows and with its weights,
\eqn{R} for the correlation matrix of the regressors and \eqn{r} for their
correlations with the response. The value of regressor \eqn{j} is
\describe{
  \item{\code{"lmg"}}{its Shapley value over all subsets, the LMG share
    (Lindeman, Merenda and Gold, 1980): exactly \code{glide_shap()}'s
    result, computed by the same code.}
  \item{\code{"last"}}{\eqn{R^2(\mathrm{all}) - R^2(\mathrm{all\ but\ }j)}{R2(all) - R2(all but j)}:
    what it adds when it enters last (its squared t statistic times
    \eqn{(1 - R^2)/\mathrm{df}}{(1 - R2) / df}).}
  \item{\code{"first"}}{\eqn{R^2(\{j\})}{R2(j)}: its R-squared alone, the
    squared correlation \eqn{r_j^2}{r_j^2}.}
  \item{\code{"betasq"}}{\eqn{\beta_j^2}{beta_j^2}, the square of its
    standardized coefficient \eqn{\beta_j = b_j s_j / s_y}{beta_j = b_j
    s_j / s_y} (Hoffman, 1960).}
  \item{\code{"pratt"}}{\eqn{\beta_j r_j}{beta_j r_j} (Pratt, 1987); it
    can be negative.}
  \item{\code{"genizi"}}{\eqn{\sum_k (R^{1/2})_{jk}^2\, \omega_k^2}{sum_k
    (R^(1/2))_jk^2 omega_k^2} with \eqn{\omega = R^{-1/2} r}{omega =
    R^(-1/2) r} and \eqn{R^{1/2}}{R^(1/2)} the symmetric square root
    (Genizi, 1993), which are Johnson's (2000) relative weights.}
  \item{\code{"car"}}{\eqn{\omega_j^2}{omega_j^2}, the squared CAR score
    (Zuber and Strimmer, 2011).}
}
\code{"lmg"}, \code{"pratt"}, \code{"genizi"} and \code{"car"} add up to
the window's R-squared; \code{"last"}, \code{"first"} and \code{"betasq"}
need not, so their results carry the window's R-squared as the attribute
\code{"r.squared"} (a numeric vector with one value per row; the other
measures other than \code{"lmg"} carry it too). On a single window with an
intercept, the values are those of relaimpo's
\code{calc.relimp(type = , rela = FALSE)}.

Every measure comes from the window's weighted means and cross-products,
formed as for \code{glide_shap()}: complete rows only, the weights aligned
to the newest row, updated online for equal or exponentially decaying
weights. A window costs \eqn{O(p^3)}{O(p^3)} operations for \eqn{p}
regressors (an eigen-decomposition of \eqn{R} for \code{"genizi"} and
\code{"car"}), against \eqn{O(2^p)}{O(2^p)} for \code{"lmg"}. A window is
\code{NA} for every type where the split is: too few complete rows, a
non-finite value, a row marked by \code{mark_na}, collinear regressors or a
constant response (see \code{\link{glide_shap}}), decided by the same
code. With the default \code{singular = "drop"}, a window whose columns
are dependent is fitted as the split fits it (see \code{singular}). A
measure other than \code{"lmg"} is also \code{NA} in a fitted window where
it is undefined: \code{"betasq"}, \code{"pratt"}, \code{"genizi"} and
\code{"car"} in a window whose dependent columns were dropped, and any of
them where the regressors are so close to collinear that their correlation
matrix is not numerically positive definite. A warning counts such windows,
and the result records their number as the attribute \code{"undefined"}.

Without an intercept every moment is taken about zero instead of about the
weighted mean: correlations become cosines, standard deviations root mean
squares, and the measures are defined from them as above, consistently
with the uncentred R-squared of \code{glide_shap()}, to which
\code{"pratt"}, \code{"genizi"} and \code{"car"} still add up. relaimpo
requires an intercept and has no counterpart for this case.
}
\section{Groups and controls}{
With \code{groups}, a group is one player: \code{"last"} is what R-squared
loses when the whole group leaves a model of every other player, and
\code{"first"} the R-squared of the group's columns alone. With
\code{always}, every model holds the controls: \code{"first"} is the gain
of the player over the controls alone, \code{"last"} its gain over the
controls and every other player, and each result carries the controls'
own R-squared as the attribute \code{"r.squared.always"}, as
\code{glide_shap()} does. Standardized coefficients, correlations and their
roots belong to single columns in the full model, so \code{"betasq"},
\code{"pratt"}, \code{"genizi"} and \code{"car"} are not defined there.
}
\value{
For one \code{type}, a result of class \code{c("glide_importance",
"glide_split")} before the class of the series: the values of the
measure, one column per player, with the record of the call that every
split carries (see \link{glide-results}), the attribute \code{"type"}, and
\code{"r.squared"}, \code{"r.squared.always"} and \code{"undefined"} as
described above. For several types, a list of such results named by type,
of class \code{"glide_measures"}, carrying the record too. For a response
matrix of several columns, one of these per response in a list of class
\code{"glide_responses"}, named by the columns of \code{y}.

\code{print()}, \code{summary()}, \code{plot()} (one type at a time:
\code{plot(result, type = "last")}), \code{as.data.frame()},
\code{\link{tidy_contributions}()}, \code{tidy()} and \code{glance()}
work on every result; the long table has a column \code{type}, and
\code{glance()} one row per response and type.
}
\references{
Lindeman, R. H., Merenda, P. F. and Gold, R. Z. (1980). \emph{Introduction
to Bivariate and Multivariate Analysis}. Glenview, IL: Scott, Foresman.

Hoffman, P. J. (1960). The paramorphic representation of clinical
judgment. \emph{Psychological Bulletin} 57, 116--131.

Pratt, J. W. (1987). Dividing the indivisible: using simple symmetry to
partition variance explained. In T. Pukkila and S. Puntanen (eds.),
\emph{Proceedings of the Second International Tampere Conference in
Statistics}, 245--260.

Genizi, A. (1993). Decomposition of R2 in multiple regression with
correlated regressors. \emph{Statistica Sinica} 3, 407--420.

Johnson, J. W. (2000). A heuristic method for estimating the relative
weight of predictor variables in multiple regression. \emph{Multivariate
Behavioral Research} 35, 1--19.

Zuber, V. and Strimmer, K. (2011). High-dimensional regression and
variable selection using CAR scores. \emph{Statistical Applications in
Genetics and Molecular Biology} 10(1), article 34.
}
\seealso{
\code{\link{glide_shap}} for the split alone, with sampling beyond 30
regressors; \code{\link{glide_dominance}} for dominance statistics.
}
\examples{
returns <- diff(log(EuStockMarkets))
m <- glide_importance(DAX ~ SMI + CAC + FTSE, data = returns, width = 250,
                      type = c("lmg", "last", "first", "genizi"))
summary(m)
tail(m$last, 3)
}
\keyword{regression}
\keyword{ts}
