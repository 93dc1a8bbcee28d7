\name{contribution_change}
\alias{contribution_change}
\alias{print.glide_change}
\alias{summary.glide_change}
\alias{print.change_summary}
\alias{plot.glide_change}
\alias{as.data.frame.glide_change}
\alias{tidy.glide_change}
\alias{tidy_contributions.glide_change}
\title{Change of the Split Between Two Windows, With Its Interval}
\description{
Returns, as a list of class \code{"glide_change"}, the change of every
contribution and of R-squared from the window at \code{from} to the window
at \code{to} (or to every window whose replicates were kept) of a
\code{\link{glide_shap_boot}} result, with an interval for each change and
the share of replicates in which it is positive. Did a regressor's share
really rise between two dates?
}
\usage{
contribution_change(boot, from, to = NULL, response = NULL)

\method{print}{glide_change}(x, digits = 3, ...)
\method{summary}{glide_change}(object, ...)
\method{plot}{glide_change}(x, col = NULL, main = NULL, xlab = NULL,
     ylab = NULL, legend = TRUE, ...)
\method{as.data.frame}{glide_change}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{boot}{a result of \code{\link{glide_shap_boot}} that kept the
    replicates of the windows compared (see its argument \code{keep}); for
    several responses, one of them is picked with \code{response}.}
  \item{from}{the window compared with: a row number for plain data, a
    date or date-time of an xts or zoo series' index (as such or as text,
    \code{"2019-06-28"}), a time of a \code{ts} series (\code{2004.5}; the
    window nearest it, within half a step), or a row name.}
  \item{to}{the windows compared, given as \code{from} is; \code{NULL}
    compares every window whose replicates were kept (every window, by
    default) with \code{from}.}
  \item{response}{for a result of several responses, the name or number
    of the one compared.}
  \item{x, object}{a result of \code{contribution_change()}.}
  \item{digits}{significant digits printed.}
  \item{col, main, xlab, ylab, legend}{as for
    \code{\link{plot_contributions}}: one colour per regressor, then one
    for R-squared.}
  \item{row.names, optional}{ignored.}
  \item{...}{further graphical arguments, or nothing.}
}
\details{
The replicates of \code{glide_shap_boot()} draw one multiplier series for
the whole sample, the same in every window, so the difference of two
windows' values within one replicate is a draw of the difference's own
distribution: the dependence of the two windows' estimates (overlapping
rows, neighbouring rows in one block) is in it. Per column, the interval is
the replicates' quantiles of the difference about their median, moved away
from the change by the window's correction factor of
\code{glide_shap_boot()}'s Details and put either side of the estimated
change; \code{positive} is the share of replicates in which the change is
positive, ties counting one half. A change is not bounded as a
contribution is, so it needs no transformed scale.

In the benchmark's simulation (\code{bench/coverage.R}), where every
regressor's share of a Gaussian model is the same in both windows or
changes at a known row, the 90 \% intervals of the change between two
windows that do not overlap cover the true change in the share reported in
\code{bench/README.md}.
}
\value{
A list of class \code{"glide_change"} of matrices with one row per window
compared (named by its time) and one column per regressor, then
\code{r.squared}: \code{change}, \code{std.error} (the replicates' standard
deviation of the change, corrected as the windows' standard errors are),
\code{lower}, \code{upper} and \code{positive}. Attributes \code{from} (its
time as text), \code{from.row}, \code{rows} (the rows compared),
\code{time} (their times), \code{response}, \code{level},
\code{replicates} and \code{block}.

\code{summary()} gives, per column, the windows compared, the share of them
whose interval lies above 0 and below 0, and the largest change with its
window and interval. \code{as.data.frame()}, \code{tidy()} and
\code{\link{tidy_contributions}} give the long table (\code{time},
\code{from}, \code{response}, \code{regressor}, \code{change},
\code{std.error}, \code{lower}, \code{upper}, \code{positive}).
\code{plot()} draws every column's change over the windows in its band, or,
for one window, each change as a point with its interval.
}
\seealso{
\code{\link{glide_shap_boot}}
}
\examples{
returns <- diff(log(EuStockMarkets))
set.seed(1)
b <- glide_shap_boot(DAX ~ SMI + CAC + FTSE, data = returns, width = 250,
                     replicates = 50)
contribution_change(b, from = 1994, to = 1998)
}
