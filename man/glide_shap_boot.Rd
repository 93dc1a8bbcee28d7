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
share real, or noise of the window? A player's general dominance is its
Shapley value, so these are also the bands of the \code{general} element
of \code{\link{glide_dominance}} for the same players.
}
\usage{
glide_shap_boot(x, ...)

\method{glide_shap_boot}{default}(x, y, width,
                weights = rep(1, min(NROW(x), width)), intercept = TRUE,
                min_obs = width, complete_obs = TRUE, mark_na = FALSE,
                online = NULL, ..., row_weights = NULL,
                singular = c("drop", "na"), groups = NULL, always = NULL,
                owen = FALSE, method = c("exact", "sample"),
                tolerance = 0.002, max_permutations = 2000,
                replicates = 200, block = "auto", level = 0.90,
                type = c("percentile", "normal"), compare = NULL,
                keep = NULL)

\method{glide_shap_boot}{formula}(formula, data, ...)
}
\arguments{
  \item{x, y, width, weights, intercept, min_obs, complete_obs, mark_na,
    online, row_weights, singular, groups, always, owen, method, tolerance,
    max_permutations, formula, data}{as for \code{\link{glide_shap}}; for
    \code{as.data.frame}, a result of \code{glide_shap_boot}. With
    \code{owen = TRUE} every replicate is the Owen values of the columns
    (one per column outside \code{always}, and \code{compare} names
    columns); with \code{method = "sample"} every replicate samples its own
    orders (see Details).}
  \item{...}{for the formula method, the other arguments; otherwise
    nothing (a misspelt argument is an error).}
  \item{replicates}{number of bootstrap replicates: a whole number from 2
    to \code{1e7}. A number whose replicates of \code{min(width, nrow(x))}
    windows would not fit in the machine's memory is refused before any
    work, with the size it would need (\code{"the bootstrap needs ... Mb to
    hold its ... replicates of ... windows at once, more than the memory of
    this machine: use fewer replicates, or a smaller 'width'"}).}
  \item{block}{rows per block of the multipliers: \code{"auto"} (the
    default) to choose it from the data's autocorrelation (see Details), or
    a whole number from 1 to \code{width}. Rows of one block share their
    multiplier, which keeps the dependence between neighbouring rows in the
    replicates; for daily returns, whose squares and cross-products stay
    correlated over weeks, a block of about \code{width^(1/3)} rows (6 for
    a year of trading days) to 12 is a common choice, and 1 treats the
    rows as independent. The intervals allow for the variability that
    longer blocks bring (see Details), so with weights that decay erring
    long (12 rather than 6) costs little. A block given as a number gives
    the replicates and standard errors it gave before \code{"auto"} became
    the default.}
  \item{level}{the intervals' coverage, strictly between 0 and 1; a level
    within rounding of 0 or 1 gives finite bounds.}
  \item{type}{\code{"percentile"}: from the replicates' quantiles
    \eqn{(1 - level) / 2}{(1 - level) / 2}, 1/2 and \eqn{(1 + level) /
    2}{(1 + level) / 2} (as \code{quantile(type = 7)}) on the logit scale
    of the share (see Details); \code{"normal"}: the estimate plus and
    minus the standard error times Student's quantile on the same scale.
    Either interval of a contribution lies within 0 and what the players
    explain in its window, and R-squared's within 0 and 1, and each holds
    its estimate.}
  \item{compare}{\code{NULL}, or the names of two players (regressors or
    groups): adds, per window, the share of replicates in which the first
    contributes more than the second, and an interval for the difference
    of the kind \code{type} asks for (the replicates' spread below and
    above their median, or the standard error times the quantile, about
    the estimated difference), which holds the estimate and lies within
    plus and minus what the players explain.}
  \item{keep}{the windows whose replicates the result keeps, for
    \code{\link{contribution_change}}: \code{NULL} (the default) keeps
    every window's when they take at most 64 MB (8 bytes per replicate,
    window, response and player or R-squared: 200 replicates of 4
    players' and R-squared's in 8,000 windows) and none otherwise,
    \code{TRUE} every window's, \code{FALSE} none, or the times of the
    windows to keep, as \code{contribution_change()} takes them.}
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

Over series of a Gaussian model (250 rows, 3 or 6 regressors, the
benchmark's table in \code{bench/README.md}) the 90 \% intervals cover
the population split in 87 \% to 90 \% of the series of every cell with
independent rows, equal weights or \code{0.99^k} (percentile 0.873 to
0.880, normal 0.885 to 0.897). With every series autocorrelated (AR(1), coefficient 0.5),
\code{block = 1} covers about 78 \%, and blocks of 8 to 12 rows 84--87
\%, under either weights. The remaining shortfall is a second-order effect
of windows this short: the replicates' spread falls short of the
estimate's by about 5 \% with independent rows and about 11 \% with these
autocorrelated ones, whatever the block.

\strong{Sampled values.} With \code{method = "sample"} the estimate is
\code{glide_shap()}'s sampled split, with its sampling standard errors
as the attribute \code{"std.error"} of \code{estimate}, and every
replicate draws its own orders (from a seed of its own, each window's
keyed by its row) until its standard errors reach \code{tolerance}. A
replicate's value then differs from the estimate by the bootstrap's
variation and by the sampling error of both, independent of each other,
so the replicates' spread holds the sampling error with the estimate's
own: the standard errors and intervals are of the sampled estimate, both
errors combined. Sampling costs each replicate what the sampled call
costs, so a bootstrap of many columns takes \code{replicates} times that.

\strong{Intervals.} A contribution lies between 0 and what the players
explain in its window, \eqn{T}{T} (the window's R-squared, less what the
columns in \code{always} explain; for a single player, 1 less that), and
so do its replicates' values within their own windows. The intervals are
formed on the scale \eqn{g(v) = logit(v / T)}{g(v) = logit(v / T)} of the
share, with shares held within \eqn{10^{-10}}{1e-10} of 0 and 1, and
mapped back: the percentile interval is \eqn{g^{-1}(g(\hat v) - f (g(m) -
g(q_l)))}{g^-1(g(v) - f (g(m) - g(q_l)))} to \eqn{g^{-1}(g(\hat v) + f
(g(q_u) - g(m)))}{g^-1(g(v) + f (g(q_u) - g(m)))}, for the estimate
\eqn{\hat v}{v}, the replicates' quantiles \eqn{q_l, m, q_u}{q_l, m,
q_u} and the factor \eqn{f}{f} below; the normal interval is
\eqn{g^{-1}(g(\hat v) \pm t s g'(\hat v))}{g^-1(g(v) +- t s g'(v))} for
the standard error \eqn{s}{s} and Student's quantile \eqn{t}{t}. R-squared
takes \eqn{T = 1}{T = 1}. Every interval then lies in the range and holds
its estimate; measuring the spread from the replicates' median rather than
from the estimate keeps a contribution near 0, whose replicates all lie
above it, inside its interval (as percentile intervals of such a value
are not). The ends of \code{compare}'s difference are the replicates'
quantiles moved away from the estimate by \eqn{f}{f}, as before.

\strong{The block from the data.} With \code{block = "auto"} the block is
Politis and White's (2004) choice for the circular block bootstrap, whose
implied weight of a lag is the Bartlett weight two rows share a multiplier
with here, with the constant \eqn{D = (4/3) \hat g(0)^2}{D = (4/3)
g(0)^2} of Patton, Politis and White's (2009) correction: \eqn{b = (2
\hat G^2 / D)^{1/3} n^{1/3}}{b = (2 G^2 / D)^(1/3) n^(1/3)}, rounded up,
where \eqn{\hat G = \sum_k \lambda(k / M) |k| \hat\gamma(k)}{G = sum_k
lambda(k / M) |k| gamma(k)} and \eqn{\hat g(0) = \sum_k \lambda(k / M)
\hat\gamma(k)}{g(0) = sum_k lambda(k / M) gamma(k)} over \eqn{|k| \le
M}{|k| <= M} with the flat-top window \eqn{\lambda(t) = \min(1, 2(1 -
|t|))}{lambda(t) = min(1, 2 (1 - |t|))}, \eqn{M = 2 \hat m}{M = 2 m},
and \eqn{\hat m}{m} the first lag after which \eqn{\max(5,
\lceil\log_{10} N\rceil)}{max(5, ceiling(log10(N)))} autocorrelations in
a row lie within \eqn{2 \sqrt{\log_{10}(N) / N}}{2 sqrt(log10(N) / N)}
(at most \eqn{\lceil\sqrt N\rceil}{ceiling(sqrt(N))} plus that). The
autocovariances \eqn{\hat\gamma}{gamma} come from the \eqn{N}{N} rows of
the whole series without missing or infinite values, and \eqn{n}{n} is the
rows of a window as its weights count them, \eqn{(\sum w)^2 / \sum
w^2}{(sum w)^2 / sum w^2}: the estimate whose variance the bands describe
is a window's. The rule is applied to every regressor and response, every
product of a regressor with a response and their squares (the series the
window's cross-products are sums of; for returns, whose levels are nearly
uncorrelated, their squares carry the dependence), and the longest block
is taken, at most \eqn{\lceil\min(3 \sqrt n, n / 3)\rceil}{ceiling(min(3
sqrt(n), n / 3))} and \code{width} rows. For AR(1) rows with coefficient
0.5 and windows of 250 rows it gives about 9 rows, and 1 or 2 for
independent rows. The block chosen is the attribute \code{block}
(\code{block.rule} says how it came), and \code{summary()} prints it.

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
\code{block}, \code{block.rule} (\code{"auto"} or \code{"given"}),
\code{level} and \code{type} record the call; \code{factors} holds the
window's corrections (\code{std_error}, \code{quantile}, \code{widen}) and
\code{kept} the kept replicates, an array of replicates by players and
\code{r.squared} (the full model's, with the controls) by windows, whose
rows are its attribute \code{rows}. For a matrix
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

Politis, D. N. and White, H. (2004). Automatic block-length selection for
the dependent bootstrap. \emph{Econometric Reviews}, 23(1), 53--70.

Patton, A., Politis, D. N. and White, H. (2009). Correction to
"Automatic block-length selection for the dependent bootstrap" by D.
Politis and H. White. \emph{Econometric Reviews}, 28(4), 372--375.
}
\seealso{
\code{\link{glide_shap}}, \code{\link{contribution_change}},
\code{\link{plot_contributions}}
}
\examples{
returns <- diff(log(EuStockMarkets))
set.seed(1)
b <- glide_shap_boot(DAX ~ SMI + CAC + FTSE, data = returns, width = 250,
                     replicates = 50, block = 10)
tail(cbind(b$estimate, b$lower, b$upper), 2)
}
