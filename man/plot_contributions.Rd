\name{plot_contributions}
\alias{plot_contributions}
\title{Plot Shapley Contributions over Time}
\description{
Draws a result of \code{\link{glide_shap}} (or of the other functions, see
below) with base graphics and returns the drawn values invisibly: each
regressor's contribution to R-squared as a stacked area over time, positive
contributions stacked upwards from zero and negative ones downwards, and
the R-squared (the row sums) as a line on top. \code{plot()} on any result
calls it.
}
\usage{
plot_contributions(result, response = 1, col = NULL, main = NULL,
                   xlab = NULL, ylab = "Contribution to R-squared",
                   legend = TRUE, ..., bands = NULL,
                   what = c("general", "conditional", "complete"), at = NULL,
                   type = NULL)
}
\arguments{
  \item{result}{a result of \code{\link{glide_shap}},
    \code{\link{glide_shap_future}}, \code{\link{glide_shap_boot}},
    \code{\link{glide_dominance}}, \code{\link{glide_importance}} or
    \code{\link{glide_lm}}, or a list of them (one per response column). \code{plot()} of any of them calls this
    function.}
  \item{response}{when \code{result} is a list, the name or number of the
    element to draw.}
  \item{col}{fill colours of the regressors' areas, recycled; by default
    the Okabe-Ito palette, which colour-blind readers can tell apart, and
    viridis (\code{\link[grDevices]{hcl.colors}}) beyond eight regressors.}
  \item{main}{title; by default one that names the response: the list
    element's name, or the response the result records (see the attributes
    in \code{\link{glide_shap}}).}
  \item{xlab}{label of the x axis: by default \code{"Time"}, or \code{"Row"}
    for a result without a time index.}
  \item{ylab}{label of the y axis.}
  \item{legend}{whether to draw a legend with the regressor names (a single
    regressor given as a vector by its argument as written) and the
    R-squared line, above the areas: up to four keys a row, six in smaller
    type beyond eight keys.}
  \item{\dots}{further graphical parameters for \code{\link[graphics]{plot}},
    such as \code{xlim}, \code{ylim}, \code{las} or \code{cex.main}.}
  \item{bands}{whether to draw one line per regressor in a band of 1.96
    standard errors either side instead of stacked areas. By default
    \code{TRUE} for a result that carries standard errors (the attribute
    \code{"std.error"} of \code{glide_shap(method = "sample")}), which
    \code{bands = TRUE} needs; the invisible value is then a list of
    \code{time}, \code{estimate}, \code{lower} and \code{upper}.}
  \item{what}{for a \code{glide_dominance()} result: \code{"general"}
    draws the general dominance as any split; \code{"conditional"} the
    conditional dominance of every player by the size of the subset it is
    added to, and \code{"complete"} the complete dominance of player over
    player as a heat map, both at one window.}
  \item{at}{the window \code{what = "conditional"} or \code{"complete"}
    shows: a time of the result (the last window at or before it) or, for
    a result without a time index, a row number; the last fitted window by
    default.}
  \item{type}{for a \code{glide_importance()} result of several types, the
    one to draw (the first by default). The types that add up to
    R-squared (\code{"lmg"}, \code{"pratt"}, \code{"genizi"},
    \code{"car"}) are drawn as stacked areas, the others (\code{"last"},
    \code{"first"}, \code{"betasq"}) as one line per regressor beside the
    window's R-squared.}
}
\details{
The x axis is the time of a \code{ts} result (as \code{time()} gives it), the
index of an xts or zoo result (dates and date-times are labelled as such), or
the row number of a plain matrix. Windows that are \code{NA} (too few rows,
collinear regressors, \ldots) are left blank, and the R-squared line is
broken there; a fitted window alone between them is a bar.

A \code{glide_lm()} result is drawn as one panel per term: its coefficient
over time in a band of two standard errors either side.
}
\value{
Invisibly, a list with the x coordinates (\code{time}), the \code{lower} and
\code{upper} bounds of every regressor's area in every row (matrices with one
column per regressor), and the \code{r_squared} line.
}
\seealso{\code{\link{glide_shap}}}
\examples{
returns <- diff(log(EuStockMarkets))
shap <- glide_shap(DAX ~ SMI + CAC + FTSE, data = returns, width = 250)
plot_contributions(shap, xlab = "Year")
}
\keyword{hplot}
\keyword{ts}
