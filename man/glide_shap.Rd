\name{glide_shap}
\alias{glide_shap}
\alias{glide_shap.default}
\alias{glide_shap.formula}
\title{Shapley Decomposition of a Moving-Window Regression R-Squared}
\description{
Returns the Shapley split of the R-squared of a moving-window regression:
for the window ending at every row, the weighted least-squares regression
of \code{y} on the columns of \code{x} is fitted on every subset of them,
and its R-squared is split into one contribution per regressor (the LMG
shares of relative importance), so that the contributions of each window
add up to its R-squared. The result is a matrix, \code{ts} or xts series
like \code{x}, one column per regressor and one row per window, of class
\code{"glide_split"}.
}
\usage{
glide_shap(x, ...)

\method{glide_shap}{default}(x, y, width,
           weights = rep(1, min(NROW(x), width)), intercept = TRUE,
           min_obs = width, complete_obs = TRUE, mark_na = FALSE,
           online = NULL, ..., row_weights = NULL,
           singular = c("drop", "na"), groups = NULL, always = NULL,
           owen = FALSE,
           method = c("exact", "sample"), tolerance = 0.002,
           max_permutations = 2000)

\method{glide_shap}{formula}(formula, data, ...)
}
\arguments{
  \item{x}{regressors: a numeric matrix (or \code{ts} or xts series, or data
    frame of numeric or logical columns) with one column per regressor, at
    most 30 columns (players, with \code{groups}); or a numeric vector for a
    single regressor.}
  \item{y}{response: a numeric vector, or a numeric matrix (or \code{ts} or
    xts series, or data frame) with one response per column. It must have
    as many rows as \code{x} and, when both are xts, zoo or \code{ts}
    series, the same time index.}
  \item{width}{window length in rows: a whole number, at least one. The
    window of row \eqn{i} holds rows \eqn{\max(1, i - width + 1)}{max(1, i -
    width + 1)} to \eqn{i}; the first \code{width - 1} windows are shorter.}
  \item{weights}{observation weights, aligned so that the last weight
    belongs to the newest row of the window, the one before it to the row
    before, and so on. Numeric, finite and not negative, as for
    \code{\link{lm}}. At least \code{min(nrow(x), width)} of them are
    needed; only the last \code{width} are used. The default gives every
    row the same weight. For a weight per row of the data, as
    \code{\link{lm}} takes them, use \code{row_weights}: \code{weights} of
    one value per row are read by position within each window, with a
    warning that says so.}
  \item{row_weights}{\code{NULL}, or one weight per row of the data
    (inverse variances, volumes, survey weights): numeric, finite and not
    negative. A row's weight multiplies its window weight in every window it
    falls in, so each window is the regression \code{lm.wfit} fits on its
    complete rows with weights \code{row_weights * weights}; equal and
    exponential window weights are still updated online.}
  \item{singular}{what a window whose columns are linearly dependent in it
    gives (a column constant in the window, with an intercept; a column
    repeated, or the sum of others): \code{"drop"} (the default, as
    \code{\link{lm}} drops aliased columns) decomposes it, each coalition's
    R-squared being that of the projection on the span of its columns, so a
    constant column contributes 0 and identical columns share equally;
    \code{"na"} makes it \code{NA}. The record's \code{"dropped"} counts
    the windows that dropped a column.}
  \item{intercept}{\code{TRUE} or \code{FALSE}: whether the regressions have
    an intercept. Without one, R-squared is the uncentred one,
    \eqn{\sum w \hat{y}^2 / \sum w y^2}{sum(w * fitted^2) / sum(w * y^2)}.}
  \item{min_obs}{the fewest complete rows a window needs to be fitted: a
    whole number, at least one.}
  \item{complete_obs}{\code{TRUE} or \code{FALSE}: only complete rows are
    used; \code{FALSE} is not supported and is refused with an error.}
  \item{mark_na}{\code{TRUE} or \code{FALSE}: if \code{TRUE}, a window whose
    newest row is missing in a regressor or the response gives \code{NA}
    instead of an estimate from the other rows.}
  \item{online}{\code{NULL} (the default), \code{TRUE} or \code{FALSE}:
    whether window sums are updated from one row to the next, at a cost that
    does not depend on \code{width}, which equal or exponentially decaying
    weights allow. \code{NULL} updates online whenever the weights allow
    it, without a word. The sums carry a bound on their rounding error and
    are formed afresh from the window's rows when it is no longer small
    against them, which an extreme or infinite value does once it has left
    the window: online results stay within about \code{1e-10} of the
    window-by-window ones, whatever the data. \code{TRUE} with other
    weights gives a warning and computes window by window, with the same
    results.}
  \item{formula}{\code{response ~ regressors}: columns of \code{data}, such
    as \code{DAX ~ SMI + CAC + FTSE}. \code{cbind(a, b) ~ \dots} gives
    several responses, \code{.} stands for every numeric or logical column
    that is not a response (a message names the columns it leaves out),
    \code{- 1} or \code{+ 0} means \code{intercept = FALSE}. A
    response named on the right as well is dropped from the regressors with
    a warning, as \code{\link{lm}} drops it.}
  \item{data}{a data frame, a numeric matrix with column names, a \code{ts}
    matrix or an xts series holding the columns of \code{formula}.}
  \item{\dots}{for the formula method, the arguments of the default method
    from \code{width} on, and \code{index}: the name of a data frame's
    \code{Date} or \code{POSIXct} column, in increasing order, which becomes
    the time index of the result (an xts series; needs xts); for the default
    method, nothing (an argument that matches none of the others is an
    error).}
  \item{groups}{\code{NULL}, or a named list whose elements are the column
    names or indices of \code{x} that act together as one player, such as
    \code{list(rates = c("y2", "y10"), fx = c("EUR", "JPY"))}. Columns in no
    group are players of their own. See \sQuote{Groups and controls}.}
  \item{always}{\code{NULL}, or the column names or indices of \code{x}
    that are in every model (controls): they get no contribution of their
    own, and the players split what the model gains over them.}
  \item{owen}{\code{TRUE} or \code{FALSE}: with \code{groups}, whether to
    give every column its Owen value instead of one value per group.}
  \item{method}{\code{"exact"} (the default): every subset of every window;
    or \code{"sample"}: Shapley values estimated from random orders of the
    players, with standard errors. See \sQuote{Sampled values}.}
  \item{tolerance}{with \code{method = "sample"}, the largest standard error
    of a window's values at which its sampling stops, on the R-squared
    scale.}
  \item{max_permutations}{with \code{method = "sample"}, the most orders a
    window draws, whatever its standard errors.}
}
\details{
Each window is fitted on its complete rows only: a row with a missing value
(\code{NA} or \code{NaN}) in any regressor or in the response is skipped by
the regressions of every subset alike, so that all subsets of a window share
one sample (with several response columns, per column). A skipped row
keeps its place, so the weight of a row depends only on its distance from the
newest row. A window with fewer than \code{min_obs} complete rows or fewer
rows than coefficients is not fitted and gives \code{NA}; so is one whose
regressors are collinear in it (a column that is constant in the window
when there is an intercept, or zero throughout it, counts) with
\code{singular = "na"}, while by default its dependent columns are
dropped (see \code{singular}). Whether a window can be fitted does
not depend on the units of the regressors. A response that is constant in the
window (zero without intercept) has no R-squared, also \code{NA}; constant
means that its spread is no more than rounding against its level, the rule
the regressors follow, so neither the units of the response nor the scale of
the weights decide which windows are fitted. Results do not depend on the
units of \code{x} and \code{y} or the scale of the weights anywhere in the
range of doubles: the columns and weights are scaled by powers of two
(which is exact) before the window sums are formed, and a window whose
sums would still leave the range of doubles (a value far larger than the
rest of its column) is summed again on its own scale.

A window whose regressors are so nearly collinear that its values,
solved from its cross-products, would not keep about 8 correct digits is
computed again from its own rows by orthogonal (Householder)
transformations, which keep about twice as many digits; where that cannot
be done (more than 20 players, or a table of every coalition too large to
fill) it is \code{NA}, counted as \code{"ill.conditioned"} in the
\code{na.windows} record and said so by a warning.

The contribution of regressor \eqn{j} in a window is
\deqn{\sum_{S \not\ni j} \frac{|S|!\,(p - 1 - |S|)!}{p!}\,\left(R^2_{S \cup \{j\}} - R^2_S\right)}{sum over subsets S without j of |S|! (p - 1 - |S|)! / p! * (R2(S + j) - R2(S))}
over the subsets \eqn{S} of the other regressors, with \eqn{R^2_\emptyset = 0}{R2(empty) = 0}.
A window in which any subset cannot be fitted gives \code{NA} for every
regressor.

Up to 30 regressors (or players) the split is exact; its cost doubles with
every regressor (a window of 24 regressors takes about a tenth of a second
of one core). Beyond 30, use \code{method = "sample"}. A window whose full
system is within rounding of being singular is \code{NA} (above 20
regressors, when its condition number is within a factor of
\eqn{8\sqrt{p}}{8 sqrt(p)} of the limit). On a single window the split is
the LMG decomposition of relaimpo's \code{calc.relimp(type = "lmg")}.
\code{vignette("tidewise", package = "tidewise")} shows how to read the
contributions and choose the width and the weights.
}
\section{Groups and controls}{
With \code{groups} or \code{always}, the players are the groups and the
columns in no group, outside \code{always}. Each coalition of players is
fitted together with the \code{always} columns, and the contribution of a
player is the Shapley value above over coalitions of players, with
\eqn{R^2_\emptyset}{R2(empty)} the R-squared of the \code{always} columns
alone (0 without them). In every window the contributions therefore add up to
R-squared(all columns) minus R-squared(\code{always} alone), and the second
number is returned as the attribute \code{"r.squared.always"} of each result
matrix (a numeric vector with one value per row), so that, for instance,
\code{rowSums(result) + attr(result, "r.squared.always")} is the full
model's R-squared. This is relaimpo's \code{calc.relimp(type = "lmg",
groups = , always = )} and domir's \code{.set} and \code{.all}, in every
window.

The result has one column per player, in the order of each player's first
column in \code{x}; a group's column is named by its name in \code{groups},
a single column's by its own name (\code{x1}, \code{x2}, \ldots when
\code{x} has no column names). A window is fitted on the rows where the
response and every column of \code{x}, \code{always} included, are present,
and is \code{NA} when any coalition, with the controls, cannot be fitted.
The cost grows with \eqn{2^P}{2^P} for \eqn{P} players, whatever the
number of columns: there may be at most 30 players (20 for
\code{\link{glide_dominance}}), and as many columns as the windows' rows
support. \code{vignette("players", package = "tidewise")} works through
groups, controls, Owen values and dominance on real data.

With \code{owen = TRUE}, every column outside \code{always} gets its Owen
value (Owen 1977; Huettner and Sunder 2012) with the groups as unions: the
Shapley split between the groups is shared within each group by the
Shapley rule among its columns, the other groups entering whole. The result
has one column per column of \code{x} outside \code{always}, in the order
of \code{x}; the values of a group's columns add up to the group's
contribution. Owen values need every coalition of those columns: there may
be at most 20 of them.

A group, an \code{always} column or a value of \code{owen} that is not
valid is an error that names it: a group without a name or without columns,
a name or index that is not a column of \code{x}, a column in two groups or
in a group and \code{always}, a group named like a column in no group,
\code{owen = TRUE} without \code{groups}, or no column left outside
\code{always}. \code{x} must then be a matrix. See
\code{\link{glide_dominance}} for the dominance statistics of the same
players.
}
\section{Sampled values}{
With \code{method = "sample"}, each window's Shapley values are estimated
from random orders of its players (Castro, Gomez and Tejada 2009; for least
squares, Bell, Devanathan and Boyd 2024), drawn in antithetic pairs and
balanced so that every player takes every position equally often (up to 24
players). A window stops drawing when the standard error of every one of
its values is at most \code{tolerance}, after at least 30 balanced units
(20 beyond 24 players), or at \code{max_permutations} orders. The estimates
of a window add up to its R-squared (minus that of the \code{always}
columns) exactly, up to rounding. The standard errors come with the result
as the attribute \code{"std.error"}, a plain matrix of the result's shape;
\eqn{\pm 1.96}{+/- 1.96} of them cover the exact values about 95 \% of the
time. The cost grows with the cube of the number of columns, not with
\eqn{2^p}{2^p}, so any number of regressors the windows' rows support can
be sampled. A window is \code{NA} where the full regression cannot be
fitted. \code{set.seed()} makes the results reproducible, for any number of
threads and any blocks of \code{\link{glide_shap_future}}.
\code{vignette("uncertainty", package = "tidewise")} compares sampled and
exact values.
}
\section{Formula interface}{
The formula method takes the columns named in \code{formula} from
\code{data} and calls the default method with them, in the classes the
matrix interface would get for the same columns: a data frame's columns as a
data frame, a \code{ts} or xts series' columns as a series of the same kind.
Its result is therefore identical to that of the matrix interface, names and
time index included; rows are never dropped, incomplete rows are skipped by
the windows as described above. With \code{index}, a data frame's columns
become xts series on its dates or times, and the result carries them.
Terms must be plain columns that are numeric
or logical: factors, character and date columns, interactions
(\code{a:b}, \code{a * b}) and transformations (\code{log(a)},
\code{I(a^2)}, \code{offset(a)}) are refused with an error naming the term;
add a transformed series as a column of \code{data} instead.
}
\section{Checks and warnings}{
Arguments are checked in R before the compiled code runs, and each error
names the argument: \code{width} and \code{min_obs} must be single whole
numbers from 1 to 2147483647 (8.9 is refused, not truncated);
\code{weights} must be numeric, without \code{NA}, \code{NaN} or infinite
values, and not negative; \code{intercept}, \code{complete_obs},
\code{mark_na} and \code{online} must be \code{TRUE} or \code{FALSE};
\code{x} and \code{y} must be numeric (a data frame's non-numeric columns are
named); \code{x} may have at most 30 columns for the exact method; xts, zoo and \code{ts} series
\code{x} and \code{y} must share their time index (align them with
\code{merge()} first). The compiled code reports what is left, such as
\code{x} and \code{y} with different numbers of rows or too few weights.

When the result is \code{NA} in every window, one warning says so and gives
the first of these causes that applies: fewer rows than \code{width} (or
than \code{min_obs}), \code{min_obs} above \code{width}, all the weights the
windows use are zero, no window with enough complete rows, every window
with enough complete rows holding \code{Inf} or \code{-Inf}; otherwise
collinear regressors or a constant response, naming a regressor or the
response that is constant (zero without intercept) in every window.

\code{Inf} and \code{-Inf} are not missing values: a row holding one is
used, and every window that holds it is \code{NA}. One warning names the
columns of \code{x} and \code{y} that hold them and their first rows.

When some windows with enough complete rows (at least \code{min_obs}, and
one per coefficient) and no \code{Inf} are \code{NA}, one warning counts
them and names the regressors, and the response, that are constant (zero
without intercept) in some of them, with the number of such windows; with
several responses a window counts once, whichever responses are \code{NA}
in it. It is not given when the windows use a zero weight. Each other
warning is given at most once per call.
}
\section{Threads, progress and interrupts}{
The windows run in parallel through \pkg{RcppParallel}, on
\env{RCPP_PARALLEL_NUM_THREADS} threads (set with
\code{RcppParallel::setThreadOptions(numThreads = )}); the results are the
same to the bit for any number of threads. A setting that is not a whole
number from 1 to 1024 is refused with an error naming
\env{RCPP_PARALLEL_NUM_THREADS} and its value, before any work. A call that
takes more than a couple of seconds shows a progress line on stderr when
\code{getOption("tidewise.progress", interactive())} is \code{TRUE}. Ctrl-C
stops a call within a tenth of a second or so, with R's interrupt; a time
limit set with \code{setTimeLimit()} stops it with the error R raises for
it (\code{"reached elapsed time limit"}), which \code{try()} and
\code{tryCatch(error = )} catch.
On x86-64 processors with AVX2, the exact split (with or without
\code{always} and \code{groups}, Owen values and dominance too) walks four
windows at a time in the processor's vector lanes, with results identical to the bit to
those of one window at a time; \env{TIDEWISE_SIMD}\code{ = "scalar"} (read
at each call) walks one window at a time.
The usual call (the plain split of at most 20 named columns on one
response, with usual window settings) is checked, computed and recorded in
one step of the compiled code, which matters for many small calls;
\env{TIDEWISE_QUICK_CALL}\code{ = "off"} sends it through the checks in R
instead, with identical results.
\code{vignette("long-series", package = "tidewise")} covers threads,
memory, long calls and \code{\link{glide_shap_future}}.
}
\value{
An object of class \code{"glide_split"} on top of the class of the
input's time series: an \code{nrow(x)} by \code{ncol(x)} matrix of
contributions (one column per player) with the dimension names of \code{x};
an xts \code{x} gives an xts series with the same index, \code{tclass} and
\code{tzone}, a \code{ts} \code{x} a \code{ts} series, whatever other
attributes the data carry. A single regressor, given as a vector or as a
column, gives the same \code{n} by 1 form, its column named as the
regressor was written (\code{returns[, "SMI"]} and a formula's \code{SMI}
both give \code{"SMI"}). With \code{groups}, \code{always} or
\code{owen = TRUE} there is one column per player (or, for Owen values, per
column outside \code{always}), and with \code{always} the attribute
\code{"r.squared.always"}. A matrix \code{y} with several columns gives a
list of class \code{"glide_responses"} with one such result per response,
named by the column names of \code{y}, or \code{"y1"}, \code{"y2"},
\ldots when it has none; a column named \code{""} or \code{NA} is named
\code{"y"} and its place, and names given twice are made unique as by
\code{make.unique()}. See \link{glide-results} for the methods every
result has.

Row \eqn{i} always belongs to the window that ends at row \eqn{i}.

Every result records its call (response, regressors, width, weights,
\code{min_obs} and the \code{NA} windows by reason) in attributes; see
\link{glide-results}.
}
\references{
Owen, G. (1977). Values of games with a priori unions. In R. Henn and O.
Moeschlin (eds.), \emph{Mathematical Economics and Game Theory}, 76--88.
Springer.

Castro, J., Gomez, D. and Tejada, J. (2009). Polynomial calculation of the
Shapley value based on sampling. \emph{Computers and Operations Research}
36, 1726--1730.

Bell, L., Devanathan, N. and Boyd, S. (2024). Efficient Shapley performance
attribution for least-squares regression. \emph{Statistics and Computing}
34.

Huettner, F. and Sunder, M. (2012). Axiomatic arguments for decomposing
goodness of fit according to Shapley and Owen values. \emph{Electronic
Journal of Statistics} 6, 1239--1250.
}
\seealso{
\code{\link{glide_dominance}} for general, conditional and complete
dominance in every window,
\code{\link{plot_contributions}} to draw the contributions over time,
\code{\link{contribution_summary}} to summarise them,
\code{\link{glide_shap_future}} to spread response columns over workers,
\code{\link{glide_lm}} for the coefficients, standard errors and R-squared
of the full regression in every window.
}
\examples{
# DAX daily log returns on SMI, CAC and FTSE over a 250-day window
returns <- diff(log(EuStockMarkets))
shap <- glide_shap(DAX ~ SMI + CAC + FTSE, data = returns, width = 250)
summary(shap)
tail(rowSums(shap))   # each window's R-squared
}
\keyword{regression}
\keyword{ts}
