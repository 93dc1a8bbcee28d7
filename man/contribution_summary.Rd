\name{contribution_summary}
\alias{contribution_summary}
\alias{print.contribution_summary}
\title{A Result of the Shapley Split in a Few Lines}
\description{
Returns, and prints, the summary of a split: a data frame of class
\code{"contribution_summary"} with per regressor the mean contribution over
the fitted windows and its share of the mean R-squared, and as attributes
the range of the R-squared, how many windows were fitted and why the
others were not. \code{summary()} of a split calls it.
}
\usage{
contribution_summary(result)

\method{print}{contribution_summary}(x, digits = 3, ...)
}
\arguments{
  \item{result}{a result of \code{glide_shap()} (a matrix, \code{ts} or xts
    series, or a list of them for several responses, exact or sampled), of
    \code{\link{glide_shap_boot}} (its estimate is summarised) or of
    \code{\link{glide_dominance}} (its general dominance, which is the
    Shapley split) or of \code{\link{glide_importance}} (every measure), or
    a list of these.}
  \item{x}{a summary from \code{contribution_summary()}.}
  \item{digits}{significant digits of the printed numbers.}
  \item{...}{ignored.}
}
\details{
The mean R-squared is that of the full model over the windows where it was
fitted, the columns in \code{always} included; the shares of the regressors
then add up to one less the share of those columns, which is printed on its
own line.

The reasons for the windows that are \code{NA} are those the call recorded
on its result (the attribute \code{"na.windows"}), each window counted under
the first that applies: the window holds fewer rows than a fit needs (the
first windows of the series, or all of them when \code{min_obs} exceeds
\code{width}); it holds too few complete rows (\code{NA} in a regressor or
the response); it holds \code{Inf} or \code{-Inf}; its newest row is
incomplete and \code{mark_na = TRUE}; or none of these, so the fit is
singular: the regressors are collinear or the response is constant in it
(or zero weights leave too few rows). A result that does not record them
(a matrix made by hand, or a part of an xts result cut from a longer one,
which keeps the counts of the whole) is summarised without reasons.

The printed layout is one block per response: a title naming the response,
a line with the windows (their width, weights and \code{min_obs}), the
fitted ones and the others, one indented line per reason, the R-squared
over the fitted windows, and the table of regressors.
}
\value{
Invisibly, a data frame of class \code{"contribution_summary"} with one row
per response and regressor and the columns \code{response},
\code{regressor}, \code{contribution} (the mean over the fitted windows)
and \code{share} (of the mean R-squared, a fraction). Its attribute
\code{"responses"} is a data frame with one row per response: \code{kind}
(\code{"exact"}, \code{"sampled"} or \code{"bootstrap"}), \code{windows},
\code{fitted}, the counts of \code{NA} windows \code{short},
\code{incomplete}, \code{non.finite}, \code{marked}, \code{singular} and
\code{ill.conditioned} (\code{NA} when not recorded), \code{r.squared.mean}, \code{r.squared.min},
\code{r.squared.max}, \code{always.mean} (the mean R-squared of the
columns in \code{always}, \code{NA} without them), and the call's
\code{width}, \code{weights} and \code{min_obs}.

For a result of \code{glide_importance()} there is one block per response
and type: both data frames get a column \code{type}, \code{kind} is
\code{"importance"}, \code{contribution} is the measure's mean value
(printed as \dQuote{mean value} for the measures that need not add up to
R-squared), the share is of the mean R-squared all the same, and the
responses' frame counts in \code{undefined} the fitted windows the measure
leaves \code{NA}.
}
\seealso{
\code{\link{glide_shap}}, \code{\link{tidy_contributions}},
\code{\link{plot_contributions}}
}
\examples{
returns <- diff(log(EuStockMarkets))
shap <- glide_shap(DAX ~ SMI + CAC + FTSE, data = returns, width = 250)
s <- contribution_summary(shap)
s$share
}
