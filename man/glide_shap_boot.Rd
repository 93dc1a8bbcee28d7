\name{glide_shap_boot}
\alias{glide_shap_boot}
\alias{glide_shap_boot.default}
\alias{glide_shap_boot.formula}
\title{Bootstrap Bands for the Moving-Window Shapley Split}
\description{
Returns the Shapley split of \code{\link{glide_shap}} with a standard error
and an interval for every contribution in every window, as a list of class
\code{"glide_boot"} (\code{estimate}, \code{std.error}, \code{lower},
\code{upper}, \code{r.squared} and, with \code{compare}, \code{compare}).
The replicates come from a block multiplier bootstrap that keeps the
windows, the weights and the online updates: is a change in a regressor's
share real, or noise of the window?
}
\usage{
glide_shap_boot(x, ...)

\method{glide_shap_boot}{default}(x, y, width,
                weights = rep(1, min(NROW(x), width)), intercept = TRUE,
                min_obs = width, complete_obs = TRUE, mark_na = FALSE,
                online = NULL, ..., row_weights = NULL,
                singular = c("drop", "na"), groups = NULL, always = NULL,
                replicates = 200, block = 1, level = 0.90,
                type = c("percentile", "normal"), compare = NULL)

\method{glide_shap_boot}{formula}(formula, data, ...)
}
\arguments{
  \item{x, y, width, weights, intercept, min_obs, complete_obs, mark_na,
    online, row_weights, singular, groups, always, formula, data}{as for \code{\link{glide_shap}}
    (the exact method); for \code{as.data.frame}, a result of
    \code{glide_shap_boot}.}
  \item{...}{for the formula method, the other arguments; otherwise
    nothing (a misspelt argument is an error).}
  \item{replicates}{number of bootstrap replicates: a whole number from 2
    to \code{1e7}. A number whose replicates of \code{min(width, nrow(x))}
    windows would not fit in the machine's memory is refused before any
    work, with the size it would need (\code{"the bootstrap needs ... Mb to
    hold its ... replicates of ... windows at once, more than the memory of
    this machine: use fewer replicates, or a smaller 'width'"}).}
  \item{block}{rows per block of the multipliers: a whole number from 1 to
    \code{width}. Rows of one block share their multiplier, which keeps
    the dependence between neighbouring rows in the replicates; for daily
    returns, whose squares and cross-products stay correlated over weeks,
    a block of about \code{width^(1/3)} rows (6 for a year of trading
    days) to 12 is a common choice, and 1 treats the rows as independent.
    The intervals allow for the variability that longer blocks bring (see
    Details), so with weights that decay erring long (12 rather than 6)
    costs little.}
  \item{level}{the intervals' coverage, strictly between 0 and 1; a level
    within rounding of 0 or 1 gives finite bounds.}
  \item{type}{\code{"percentile"}: the replicates' quantiles
    \eqn{(1 - level) / 2}{(1 - level) / 2} and \eqn{(1 + level) / 2}{(1 +
    level) / 2} (as \code{quantile(type = 7)}), moved away from the
    estimate for the window's size (see Details); \code{"normal"}: the
    estimate plus and minus the standard error times the normal quantile,
    corrected in the same way.}
  \item{compare}{\code{NULL}, or the names of two players (regressors or
    groups): adds, per window, the share of replicates in which the first
    contributes more than the second, and an interval for the difference.}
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
estimate varies, for reasons the intervals allow for. To first order a
replicate moves the estimate by \eqn{\sum_t w_t (m_t - 1) u_t / W}{sum_t
w_t (m_t - 1) u_t / W}, where \eqn{w}{w} are the window's weights,
\eqn{W = \sum w}{W = sum w}, \eqn{m}{m} the multipliers and \eqn{u}{u}
the rows' influence on the estimate, which sums to zero over the window.
Since two rows \eqn{s, t}{s, t} share a multiplier with probability
\eqn{\kappa(s - t) = \max(0, 1 - |s - t| / b)}{kappa(s - t) = max(0, 1 -
|s - t| / b)} for blocks of \eqn{b}{b} rows, the replicates' variance is
the quadratic form \eqn{u' K u / W^2}{u' K u / W^2} with \eqn{K_{st} =
w_s w_t \kappa(s - t)}{K[s, t] = w[s] w[t] kappa(s - t)}: a Bartlett
kernel estimate of the long-run variance. Taking the rows' influence as
independent with equal variance (the working model of fixed-b theory,
Kiefer and Vogelsang 2005, and of the degrees of freedom of Bell and
McCaffrey 2002), its mean \eqn{\mu}{mu}, relative to the estimate's
variance, and its degrees of freedom \eqn{\nu}{nu} (Satterthwaite's,
twice the squared mean over the variance) follow exactly from the weights
and the blocks; both fall as blocks grow and as weights concentrate on
fewer rows. The coefficients are also fitted on the same rows, which takes
\eqn{k}{k} columns' share of the residuals, \eqn{1 / n_h}{1 / n_h} each,
with \eqn{1 / n_h = 2 \sum w^3 / (W \sum w^2) - \sum w^2 /
W^2}{1 / n_h = 2 sum(w^3) / (W sum(w^2)) - sum(w^2) / W^2} (\eqn{n_h =
n}{n_h = n} for \eqn{n}{n} equal weights). So the standard errors are the
replicates' standard deviations times \eqn{\sqrt{(n_h - 1) / (n_h - k)}
/ \sqrt{\mu}}{sqrt((n_h - 1) / (n_h - k)) / sqrt(mu)}, \eqn{k}{k}
counting the intercept; the normal interval takes Student's t quantile
with \eqn{\nu}{nu} degrees of freedom in place of the normal one, and the
percentile interval's ends are moved away from the estimate by the same
two factors together. With equal weights, \code{block = 1} and
\eqn{n}{n} rows the standard errors gain the usual \eqn{\sqrt{n / (n -
k)}}{sqrt(n / (n - k))} and \eqn{\nu = n - 1}{nu = n - 1}; with blocks
\eqn{\mu}{mu} and \eqn{\nu}{nu} are those of fixed-b theory, about
\eqn{1 - r + r^2 / 3}{1 - r + r^2 / 3} and \eqn{3 / (2 r)}{3 / (2 r)}
for \eqn{r = b / n}{r = b / n}. Weights \code{0.99^k} over 250 rows count
as 169 rows for the estimate's variance but as about 98 for the
variability of its estimate, and as 114 for the leverage: they widen the
intervals more than equal weights do. These factors are computed once
per call, from \code{weights}.

Over 1,000 series of a Gaussian model (250 rows, 3 or 6 regressors, the
benchmark's table) the 90 \% percentile intervals cover the population
split in about 88 \% of cells with independent rows, equal weights or
\code{0.99^k}. With every series autocorrelated (AR(1), coefficient 0.5),
\code{block = 1} covers about 78 \%, and blocks of 8 to 12 rows 85--87
\%, under either weights. The remaining shortfall is a second-order effect
of windows this short: the replicates' spread falls short of the
estimate's by a few per cent even with independent rows, more the fewer
effective rows a window holds.

The replicates of a run of windows are summarised as soon as they are
computed, so memory holds the replicates of as many windows as 256 MB
hold (but never fewer than \code{width} of them), not those of the whole
series; time and memory grow in proportion to the replicates times the
windows. The multipliers are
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

Bell, R. M. and McCaffrey, D. F. (2002). Bias reduction in standard
errors for linear regression with multi-stage samples. \emph{Survey
Methodology}, 28(2), 169--181.

Kiefer, N. M. and Vogelsang, T. J. (2005). A new asymptotic theory for
heteroskedasticity-autocorrelation robust tests. \emph{Econometric
Theory}, 21(6), 1130--1164.
}
\seealso{
\code{\link{glide_shap}}, \code{\link{plot_contributions}}
}
\examples{
returns <- diff(log(EuStockMarkets))
set.seed(1)
b <- glide_shap_boot(DAX ~ SMI + CAC + FTSE, data = returns, width = 250,
                     replicates = 50, block = 10)
tail(cbind(b$estimate, b$lower, b$upper), 2)
}
