\name{glide_shap_boot}
\alias{glide_shap_boot}
\alias{glide_shap_boot.default}
\alias{glide_shap_boot.formula}
\alias{print.glide_boot}
\alias{as.data.frame.glide_boot}
\title{Bootstrap Bands for the Moving-Window Shapley Split}
\description{
The Shapley split of \code{\link{glide_shap}} with a standard error and an
interval for every contribution in every window, from a block multiplier
bootstrap that keeps the windows, the weights and the online updates: is a
change in a regressor's share real, or noise of the window?
}
\usage{
glide_shap_boot(x, ...)

\method{glide_shap_boot}{default}(x, y, width,
                weights = rep(1, min(NROW(x), width)), intercept = TRUE,
                min_obs = width, complete_obs = TRUE, mark_na = FALSE,
                online = TRUE, ..., groups = NULL, always = NULL,
                replicates = 200, block = 1, level = 0.90,
                type = c("percentile", "normal"), compare = NULL)

\method{glide_shap_boot}{formula}(formula, data, ...)

\method{as.data.frame}{glide_boot}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x, y, width, weights, intercept, min_obs, complete_obs, mark_na,
    online, groups, always, formula, data}{as for \code{\link{glide_shap}}
    (the exact method); for \code{as.data.frame}, a result of
    \code{glide_shap_boot}.}
  \item{...}{for the formula method, the other arguments; otherwise
    nothing (a misspelt argument is an error).}
  \item{replicates}{number of bootstrap replicates: a whole number, at
    least 2.}
  \item{block}{rows per block of the multipliers: a whole number from 1 to
    \code{width}. Rows of one block share their multiplier, which keeps
    the dependence between neighbouring rows in the replicates; for daily
    returns, whose squares and cross-products stay correlated over weeks,
    a block of about \code{width^(1/3)} rows (6 for a year of trading
    days) to 12 is a common choice, and 1 treats the rows as independent.}
  \item{level}{the intervals' coverage, strictly between 0 and 1.}
  \item{type}{\code{"percentile"}: the replicates' quantiles
    \eqn{(1 - level) / 2}{(1 - level) / 2} and \eqn{(1 + level) / 2}{(1 +
    level) / 2} (as \code{quantile(type = 7)}), moved away from the
    estimate for the window's size (see Details); \code{"normal"}: the
    estimate plus and minus the standard error times the normal quantile,
    corrected in the same way.}
  \item{compare}{\code{NULL}, or the names of two players (regressors or
    groups): adds, per window, the share of replicates in which the first
    contributes more than the second, and an interval for the difference.}
  \item{row.names, optional}{ignored.}
}
\details{
Replicate \eqn{r} draws one multiplier per block of \code{block} rows for
the whole series, independently from the exponential distribution with
mean 1, and weighs every row of every window by its window weight times
its block's multiplier; each replicate shifts its grid of blocks by a
random number of rows, so that no two neighbouring rows are always in
different blocks: a blockwise Bayesian bootstrap (Rubin 1981; for
dependent data, with blocks of rows, in the manner of the block bootstrap
of Kunsch 1989). Each replicate is a full Shapley split of the reweighted
windows; equal and exponential weights keep their online updates, since a
row's multiplier only scales the weight it enters and leaves with. The
estimate is \code{glide_shap()}'s, to the bit.

A window of a few hundred rows spreads the replicates less than the
estimate varies, for two reasons the intervals allow for. The coefficients
are fitted on the same rows: the standard errors are the replicates'
standard deviations times \eqn{\sqrt{(n - 1) / (n - k)}}{sqrt((n - 1) / (n
- k))}, for \eqn{n} rows per window and \eqn{k} columns in the model
(the intercept included), as in the usual small-sample correction of
heteroskedasticity-robust standard errors. And blocks of \eqn{b} rows
estimate the long-run variance as a Bartlett kernel of bandwidth
\eqn{b} does, which in a window of \eqn{n_e}{n_e} effective rows
(\eqn{(\sum w)^2 / \sum w^2}{(sum w)^2 / sum w^2} under its weights
\eqn{w}) is biased by about \eqn{r = b / n_e}{r = b / n_e} and varies
with it. Following the fixed-b theory of Kiefer and Vogelsang (2005), the
normal interval takes the quantile of Student's t with \eqn{3 / (2r)}{3 /
(2 r)} degrees of freedom divided by \eqn{\sqrt{1 - r + r^2 / 3}}{sqrt(1 -
r + r^2 / 3)} in place of the normal quantile, and the percentile
interval's ends are moved away from the estimate by the same factor
times the degrees-of-freedom factor. With \code{block = 1} and a year of
daily rows both factors are within 1 \% of 1; they matter with blocks, and
they are what keeps blocks from trading the dependence they capture for
a narrower spread.

Over 1,000 series of a Gaussian model (250 rows, 3 or 6 regressors, the
benchmark's table) the 90 \% percentile intervals cover the population
split in about 87--89 \% of cells with independent rows. With every series
autocorrelated (AR(1), coefficient 0.5), \code{block = 1} covers about
78 \%, and blocks of 8 to 12 rows about 85 \% (84 \% under weights
\code{0.99^k}); the remaining shortfall is a second-order effect of
windows this short, larger the fewer effective rows they hold.

The replicates of a run of windows are summarised as soon as they are
computed, so memory holds the replicates of at most a few thousand
windows at a time, never those of the whole series. The multipliers are
drawn from a stream keyed by the replicate and the block, seeded from R's
generator once per call: \code{set.seed()} makes the results identical on
any number of threads.
}
\value{
A list of class \code{"glide_boot"} with elements \code{estimate} (the
result of \code{glide_shap()}), \code{std.error}, \code{lower} and
\code{upper} (each shaped as \code{estimate}, with its time index and
names), \code{r.squared} (columns \code{estimate}, \code{lower} and
\code{upper} of the full model's R-squared) and, with \code{compare},
\code{compare} (columns \code{ahead}, the share of replicates in which the
first player is ahead, ties counting one half, and \code{lower},
\code{upper} of the first minus the second). Attributes \code{replicates},
\code{block}, \code{level} and \code{type} record the call. For a matrix
\code{y} of several columns, one such list per response, named as
\code{glide_shap()} names them.

\code{as.data.frame()} gives the long table of
\code{\link{tidy_contributions}}, with the columns \code{std.error},
\code{lower} and \code{upper} added, for ggplot2; \code{\link{plot_contributions}} draws the
bands.
}
\references{
Rubin, D. B. (1981). The Bayesian bootstrap. \emph{The Annals of
Statistics}, 9(1), 130--134.

Kunsch, H. R. (1989). The jackknife and the bootstrap for general
stationary observations. \emph{The Annals of Statistics}, 17(3),
1217--1241.

Kiefer, N. M. and Vogelsang, T. J. (2005). A new asymptotic theory for
heteroskedasticity-autocorrelation robust tests. \emph{Econometric
Theory}, 21(6), 1130--1164.
}
\seealso{
\code{\link{glide_shap}}, \code{\link{plot_contributions}}
}
\examples{
set.seed(1)
x <- matrix(rnorm(600), 200, 3, dimnames = list(NULL, c("a", "b", "c")))
y <- drop(x \%*\% c(1, 0.5, 0.2)) + rnorm(200)
b <- glide_shap_boot(x, y, 100, replicates = 50, compare = c("a", "b"))
tail(cbind(b$estimate, b$lower, b$upper), 2)
head(as.data.frame(b)[101:110, ])
}
