\name{glide_shap}
\alias{glide_shap}
\title{Shapley Decomposition of a Moving-Window Regression R-Squared}
\description{
For a moving window ending at every row, fits the weighted least-squares
regression of \code{y} on every nonempty subset of the columns of \code{x}
and splits the R-squared of the full model into one Shapley contribution per
regressor: in every window the contributions add up to the full model's
R-squared.
}
\usage{
glide_shap(x, y, width, weights = rep(1, width), intercept = TRUE,
           min_obs = width, complete_obs = TRUE, mark_na = FALSE,
           online = TRUE)
}
\arguments{
  \item{x}{regressors: a numeric matrix (or xts series, or data frame) with
    one column per regressor, at most 20 columns; or a numeric vector for a
    single regressor.}
  \item{y}{response: a numeric vector, or a numeric matrix (or xts series, or
    data frame) with one response per column. It must have as many rows as
    \code{x}.}
  \item{width}{window length in rows, at least one. The window of row \eqn{i}
    holds rows \eqn{\max(1, i - width + 1)}{max(1, i - width + 1)} to
    \eqn{i}; the first \code{width - 1} windows are shorter.}
  \item{weights}{observation weights, aligned so that the last weight
    belongs to the newest row of the window, the one before it to the row
    before, and so on. At least \code{min(nrow(x), width)} of them are
    needed; only the last \code{width} are used.}
  \item{intercept}{whether the regressions have an intercept. Without one,
    R-squared is the uncentred one, \eqn{\sum w \hat{y}^2 / \sum w y^2}{sum(w * fitted^2) / sum(w * y^2)}.}
  \item{min_obs}{the fewest complete rows a window needs to be fitted; at
    least one.}
  \item{complete_obs}{only complete rows are used; \code{FALSE} is not
    supported and gives a warning.}
  \item{mark_na}{if \code{TRUE}, a window whose newest row is missing in a
    regressor or the response gives \code{NA} instead of an estimate from the
    other rows.}
  \item{online}{if \code{TRUE} and the weights are equal or decay
    exponentially, window sums are updated from one row to the next, at a
    cost that does not depend on \code{width}. Other weights give a warning
    and are computed window by window, with the same results.}
}
\details{
Each window is fitted on its complete rows only: a row with a missing value
(\code{NA} or \code{NaN}) in any regressor or in the response is skipped, but
keeps its place, so the weight of a row depends only on its distance from the
newest row. A window with fewer than \code{min_obs} complete rows, fewer rows
than coefficients, or regressors that are collinear in it (a column that is
constant in the window when there is an intercept, or zero throughout it,
counts) is not fitted and gives \code{NA}. Whether a window can be fitted does
not depend on the units of the regressors. A response that is constant in the
window (zero without intercept) has no R-squared, also \code{NA}.

The contribution of regressor \eqn{j} in a window is
\deqn{\sum_{S \not\ni j} \frac{|S|!\,(p - 1 - |S|)!}{p!}\,\left(R^2_{S \cup \{j\}} - R^2_S\right)}{sum over subsets S without j of |S|! (p - 1 - |S|)! / p! * (R2(S + j) - R2(S))}
over the subsets \eqn{S} of the other regressors, with \eqn{R^2_\emptyset = 0}{R2(empty) = 0}.
It takes \eqn{2^p - 1}{2^p - 1} windowed regressions per response column. A
window in which any subset's R-squared is \code{NA} gives \code{NA} for every
regressor.

Sums are accumulated in extended precision. The work inside each regression
runs in parallel through \pkg{RcppParallel}: set the number of threads with
the environment variable \env{RCPP_PARALLEL_NUM_THREADS} or with
\code{RcppParallel::setThreadOptions(numThreads = )}. Results do not depend on
the number of threads.

Each warning is given at most once per call.
}
\value{
By the shapes of \code{x} and \code{y}:
\describe{
  \item{matrix \code{x}, vector \code{y} (or one-column matrix)}{an
    \code{nrow(x)} by \code{ncol(x)} matrix of contributions, with the
    dimension names of \code{x}; an xts \code{x} gives an xts series with the
    same index, \code{tclass} and \code{tzone}, and a \code{ts} \code{x} a
    \code{ts} series.}
  \item{matrix \code{x}, matrix \code{y} with several columns}{a list of such
    matrices, one per response column, named by the column names of
    \code{y}, or \code{"y1"}, \code{"y2"}, \ldots when it has none.}
  \item{vector \code{x}, matrix \code{y}}{the R-squared series (a single
    regressor's contribution is the whole R-squared) as an \code{n} by 1
    matrix with the time-series attributes of \code{y}; a list of them, named
    as above, for several response columns.}
  \item{vector \code{x}, vector \code{y}}{the R-squared series: an \code{n}
    by 1 matrix with \code{intercept = TRUE}, or a plain vector carrying the
    names of \code{x} with \code{intercept = FALSE}.}
}
Row \eqn{i} always belongs to the window that ends at row \eqn{i}.
}
\examples{
# DAX daily log returns on SMI, CAC and FTSE over a 250-day window
RcppParallel::setThreadOptions(numThreads = 2)
returns <- diff(log(EuStockMarkets))
shap <- glide_shap(returns[, c("SMI", "CAC", "FTSE")], returns[, "DAX"],
                   width = 250)
tail(shap)
colMeans(shap, na.rm = TRUE)

# exponentially decaying weights, half-life of 60 days
decay <- 0.5^((249:0) / 60)
shap_decay <- glide_shap(returns[, c("SMI", "CAC", "FTSE")],
                         returns[, "DAX"], width = 250, weights = decay)
tail(rowSums(shap_decay))
}
\keyword{regression}
\keyword{ts}
