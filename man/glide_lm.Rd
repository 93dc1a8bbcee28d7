\name{glide_lm}
\alias{glide_lm}
\alias{glide_lm.default}
\alias{glide_lm.formula}
\title{Moving-Window Weighted Least-Squares Regression}
\description{
Returns the moving-window regression itself: for the window ending at every
row, the weighted least-squares regression of \code{y} on the columns of
\code{x}, as a list of class \code{"glide_lm"} holding its
\code{coefficients}, their \code{std.error} and its \code{r.squared}, each
a matrix, \code{ts} or xts series with one row per window. It is the
regression whose R-squared \code{\link{glide_shap}} splits, with the same
arguments and the same rules for weights, missing rows and \code{NA}
windows.
}
\usage{
glide_lm(x, ...)

\method{glide_lm}{default}(x, y, width,
         weights = rep(1, min(NROW(x), width)), intercept = TRUE,
         min_obs = width, complete_obs = TRUE, mark_na = FALSE,
         online = NULL, ..., row_weights = NULL, singular = c("drop", "na"))

\method{glide_lm}{formula}(formula, data, ...)
}
\arguments{
  \item{x}{regressors: a numeric matrix (or \code{ts} or xts series, or data
    frame of numeric or logical columns) with one column per regressor, as
    many as the windows' rows allow; or a numeric vector (or \code{ts}
    series) for a single regressor.}
  \item{y}{response: a numeric vector, or a numeric matrix (or \code{ts} or
    xts series, or data frame) with one response per column, each regressed
    on \code{x} on its own. As many rows as \code{x} and, for two series, the
    same time index.}
  \item{width, weights, intercept, min_obs, complete_obs, mark_na, online}{as
    for \code{\link{glide_shap}}: the window of row \eqn{i} holds rows
    \eqn{\max(1, i - width + 1)}{max(1, i - width + 1)} to \eqn{i}; the last
    weight belongs to the newest row of the window, the one before it to the
    row before, and so on, whether or not those rows are complete, and only
    the last \code{width} weights are used; \code{min_obs} is the fewest
    complete rows a window needs; \code{mark_na = TRUE} gives \code{NA} for a
    window whose newest row is incomplete; \code{online = TRUE} updates the
    window sums from row to row for equal or exponentially decaying weights
    (other weights give a warning and are computed window by window, with
    the same results).}
  \item{row_weights}{\code{NULL}, or one weight per row of the data, as
    for \code{\link{glide_shap}}: each window is \code{lm.wfit} on its
    complete rows with weights \code{row_weights * weights}.}
  \item{singular}{\code{"drop"} (the default): a window whose regressors
    are linearly dependent in it is fitted as \code{\link{lm}} fits it,
    the columns that lie in the span of those before them (a column constant
    in the window, a repeated one) having \code{NA} coefficients and
    standard errors, the others fitted; \code{"na"}: such a window is
    \code{NA} throughout. The record's \code{"dropped"} counts the windows
    that dropped a column.}
  \item{formula}{\code{response ~ regressors}, columns of \code{data}, as
    for \code{\link{glide_shap}}: \code{cbind(a, b) ~ \dots} gives several
    responses, \code{.} every column that is not a response, \code{- 1} or
    \code{+ 0} means \code{intercept = FALSE}.}
  \item{data}{a data frame, a numeric matrix with column names, a \code{ts}
    matrix or an xts series holding the columns of \code{formula}.}
  \item{\dots}{for the formula method, the arguments of the default method
    from \code{width} on; for the default method, nothing (an argument that
    matches none of the others is an error).}
}
\details{
Each window is fitted on its complete rows: those where the response and
every regressor are present (not \code{NA} or \code{NaN}), per response
column. A skipped row keeps its place, so the weight of a row depends only
on its distance from the newest row. With \eqn{X} the window's complete rows
of \code{x} (after a column of ones with an intercept), \eqn{W} their
weights on the diagonal and \eqn{k} the number of coefficients, the window
gives
\itemize{
  \item the coefficients \eqn{\hat\beta = (X'WX)^{-1} X'Wy}{b = (X'WX)^-1 X'Wy}, as
    \code{lm.wfit(X, y, w)} gives them;
  \item the standard errors \eqn{\sqrt{\mathrm{diag}(\hat\sigma^2 (X'WX)^{-1})}}{sqrt(diag(sigma2 (X'WX)^-1))}
    with \eqn{\hat\sigma^2 = \sum w e^2 / (n - k)}{sigma2 = sum(w e^2) / (n - k)},
    \eqn{e} the residuals and \eqn{n} the window's complete rows, every one
    of them counted whatever its weight (\code{\link{lm}} leaves rows of
    weight zero out of \eqn{n});
  \item R-squared, \eqn{1 - \sum w e^2 / \sum w (y - \bar y_w)^2}{1 - sum(w e^2) / sum(w (y - weighted mean of y)^2)}
    with an intercept, and the uncentred
    \eqn{1 - \sum w e^2 / \sum w y^2}{1 - sum(w e^2) / sum(w y^2)}
    without.
}
All of them come from the window's weighted cross-products. Those of the
regressors are computed once for all the responses that miss the same rows,
and each response adds only its own with the regressors and itself.

\code{NA} marks what a window cannot give:
\itemize{
  \item every value of the window is \code{NA} when it has fewer complete
    rows than \code{min_obs} or than coefficients; when its newest row is
    incomplete and \code{mark_na = TRUE}; with \code{singular = "na"},
    when the regressors are collinear in it (a column that is constant in
    the window when there is an intercept, or zero throughout it, counts;
    the verdict does not depend on the units of the regressors); or when it
    holds \code{Inf} or \code{-Inf}; by default, the coefficients of
    collinear columns are \code{NA} and the others are fitted;
  \item a response that is constant in the window (zero without intercept;
    constant meaning that its spread is no more than rounding against its
    level, as for \code{\link{glide_shap}}) has coefficients but no
    R-squared, and its standard errors are \code{NA} too;
  \item a window with exactly as many complete rows as coefficients has
    coefficients and R-squared (1 up to rounding) but no residual degrees of
    freedom: its standard errors are \code{NA}.
}
When every window is \code{NA}, or some windows with enough complete rows
are \code{NA} because the regressors are collinear in them, one warning
says so, as \code{\link{glide_shap}} does (a constant response is not a
cause here, since its coefficients are given). \code{Inf} values give the
warning they give in \code{\link{glide_shap}}.

Arguments are checked in R with the messages of \code{\link{glide_shap}},
except that the number of regressors is not limited (the limit of 30 of
the exact split comes from its subsets, not from one regression): any
number the windows' rows support can be fitted.
}
\section{Threads}{
The window statistics and the regressions run in parallel through
\pkg{RcppParallel}, on \env{RCPP_PARALLEL_NUM_THREADS} threads (or as set
with \code{RcppParallel::setThreadOptions(numThreads = )}); small calls run
on one thread, where starting others would cost more than it saves. Results
are bit-for-bit the same for any number of threads. On x86-64 processors
with AVX2 the regressions of four windows at a time run in the processor's
vector lanes, with results identical to the bit to those of one window at
a time; \env{TIDEWISE_SIMD}\code{ = "scalar"} (read at each call) fits
one window at a time, as \code{\link{glide_shap}} walks one. A setting
that is not a whole number from 1 to 1024 is refused before any work, as by
\code{\link{glide_shap}}. Ctrl-C and a time limit set with
\code{setTimeLimit()} stop it as they stop \code{\link{glide_shap}}; its
cost is that of one regression per window, without the subsets of
\code{\link{glide_shap}}.
}
\value{
For a response vector (or one-column matrix) a list of three elements,
with one row per row of the input, row \eqn{i} belonging to the window that
ends at row \eqn{i}:
\describe{
  \item{\code{coefficients}}{an \code{n} by \eqn{k} matrix: the intercept
    first, named \code{"(Intercept)"}, when there is one, then one column
    per regressor, named as the columns of \code{x}, \code{"x1"},
    \code{"x2"}, \ldots when they have no names, and, for a vector
    \code{x}, after the variable it was passed as (\code{glide_lm(smi, dax,
    250)} names it \code{"smi"}) or \code{"x"} when it was passed as an
    expression.}
  \item{\code{std.error}}{the standard errors, with the shape and names of
    \code{coefficients}.}
  \item{\code{r.squared}}{one value per window, in the shape of one column
    of the series the time index comes from: an \code{n} by 1 matrix
    named \code{"r.squared"} for a matrix (so an xts series stays one), a
    vector for a vector.}
}
The time index and row names come from \code{x}, or from \code{y} when
\code{x} is a vector and \code{y} a matrix, as for \code{\link{glide_shap}}:
an xts series gives xts results with the same index, \code{tclass} and
\code{tzone}; a \code{ts} series gives \code{ts} results (an \code{"mts"}
of several columns) on the same time base; the row names of a matrix, or
the names of a vector, become the row names of every matrix. For a
response matrix of several columns the result is a list of such lists, one
per response column, named by the column names of \code{y}, or
\code{"y1"}, \code{"y2"}, \ldots when it has none.
}
\seealso{
\code{\link{glide_shap}} to split each window's R-squared between the
regressors, \code{\link{lm.wfit}} for one window.
}
\examples{
# the DAX's betas on SMI, CAC and FTSE over a 250-day window
returns <- diff(log(EuStockMarkets))
fit <- glide_lm(DAX ~ SMI + CAC + FTSE, data = returns, width = 250)
summary(fit)
tail(fit$coefficients, 3)
}
\keyword{regression}
\keyword{ts}
