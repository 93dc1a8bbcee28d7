\name{tidy_contributions}
\alias{tidy_contributions}
\title{Contributions as One Long Table}
\description{
Returns a long data frame, ready for ggplot2, from a result of
\code{\link{glide_shap}}, \code{\link{glide_shap_future}},
\code{\link{glide_shap_boot}}, \code{\link{glide_dominance}},
\code{\link{glide_importance}} or \code{\link{glide_lm}}: one row per window and regressor for a split (the
columns below), per window, player and statistic for dominance, per window
and term for a regression (see \link{glide-results}).
}
\usage{
tidy_contributions(result)
}
\arguments{
  \item{result}{a result of \code{glide_shap()} (a matrix, \code{ts} or xts
    series, or a list of them for several responses) or of
    \code{glide_shap_boot()} (or a list of them).}
}
\value{
A data frame with columns \code{time} (the row's time: an xts or zoo
series' index, with its class such as \code{Date}, \code{POSIXct} or
\code{yearmon}; a \code{ts} series' time; otherwise the row number),
\code{response} (the name of the response: a list result's names, or the
response a single result records, otherwise \code{NA}), \code{regressor} (a
factor in the order of the result's columns; a single regressor given as a
vector is named as its argument was written), \code{contribution} and \code{r.squared} (the window's full
R-squared, the controls' included). For a bootstrap result, also
\code{std.error}, \code{lower} and \code{upper}; for
\code{glide_importance()}, a column \code{type} after \code{response}
(several types are stacked), \code{contribution} holding the measure's
value. Rows run through the
windows of the first regressor, then the second, and so on, so
\code{matrix(contribution, nrow = windows)} gives the result's values
back.
}
\seealso{
\code{\link{glide_shap}}, \code{\link{plot_contributions}}
}
\examples{
returns <- diff(log(EuStockMarkets))
shap <- glide_shap(DAX ~ SMI + CAC + FTSE, data = returns, width = 250)
long <- tidy_contributions(shap)
tail(long, 3)
}
