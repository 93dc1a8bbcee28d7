\name{glide-results}
\alias{glide-results}
\alias{glide_split}
\alias{glide_responses}
\alias{print.glide_split}
\alias{print.glide_dominance}
\alias{print.glide_lm}
\alias{print.glide_boot}
\alias{print.glide_responses}
\alias{print.glide_importance}
\alias{print.glide_measures}
\alias{summary.glide_measures}
\alias{plot.glide_measures}
\alias{as.data.frame.glide_measures}
\alias{tidy.glide_measures}
\alias{glance.glide_measures}
\alias{summary.glide_split}
\alias{summary.glide_dominance}
\alias{summary.glide_lm}
\alias{summary.glide_boot}
\alias{summary.glide_responses}
\alias{print.glide_lm_summary}
\alias{plot.glide_split}
\alias{plot.glide_dominance}
\alias{plot.glide_lm}
\alias{plot.glide_boot}
\alias{plot.glide_responses}
\alias{as.data.frame.glide_split}
\alias{as.data.frame.glide_dominance}
\alias{as.data.frame.glide_lm}
\alias{as.data.frame.glide_boot}
\alias{as.data.frame.glide_responses}
\alias{tidy.glide_split}
\alias{tidy.glide_dominance}
\alias{tidy.glide_lm}
\alias{tidy.glide_boot}
\alias{tidy.glide_responses}
\alias{glance.glide_split}
\alias{glance.glide_dominance}
\alias{glance.glide_lm}
\alias{glance.glide_boot}
\alias{glance.glide_responses}
\alias{tidy}
\alias{glance}
\title{The results of tidewise and what works on them}
\description{
Every function returns a classed result, and \code{print()},
\code{summary()}, \code{plot()}, \code{as.data.frame()},
\code{\link{tidy_contributions}()} and broom's \code{tidy()} and
\code{glance()} work on each kind. A helper given a result it has no
meaning for stops and says what it takes.
}
\usage{
\method{print}{glide_split}(x, ...)
\method{print}{glide_dominance}(x, ...)
\method{print}{glide_lm}(x, ...)
\method{print}{glide_boot}(x, ...)
\method{print}{glide_responses}(x, ...)
\method{print}{glide_importance}(x, ...)
\method{print}{glide_measures}(x, ...)
\method{summary}{glide_measures}(object, ...)
\method{plot}{glide_measures}(x, ...)
\method{as.data.frame}{glide_measures}(x, row.names = NULL, optional = FALSE, ...)
\method{tidy}{glide_measures}(x, ...)
\method{glance}{glide_measures}(x, ...)
\method{summary}{glide_split}(object, ...)
\method{summary}{glide_dominance}(object, ...)
\method{summary}{glide_lm}(object, ...)
\method{summary}{glide_boot}(object, ...)
\method{summary}{glide_responses}(object, ...)
\method{print}{glide_lm_summary}(x, digits = 3, ...)
\method{plot}{glide_split}(x, ...)
\method{plot}{glide_dominance}(x, ...)
\method{plot}{glide_lm}(x, ...)
\method{plot}{glide_boot}(x, ...)
\method{plot}{glide_responses}(x, ...)
\method{as.data.frame}{glide_split}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{glide_dominance}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{glide_lm}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{glide_boot}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{glide_responses}(x, row.names = NULL, optional = FALSE, ...)
\method{tidy}{glide_split}(x, ...)
\method{tidy}{glide_dominance}(x, ...)
\method{tidy}{glide_lm}(x, ...)
\method{tidy}{glide_boot}(x, ...)
\method{tidy}{glide_responses}(x, ...)
\method{glance}{glide_split}(x, ...)
\method{glance}{glide_dominance}(x, ...)
\method{glance}{glide_lm}(x, ...)
\method{glance}{glide_boot}(x, ...)
\method{glance}{glide_responses}(x, ...)
}
\arguments{
  \item{x, object}{a result of \code{\link{glide_shap}},
    \code{\link{glide_shap_future}}, \code{\link{glide_shap_boot}},
    \code{\link{glide_dominance}}, \code{\link{glide_importance}} or
    \code{\link{glide_lm}}, or a summary of a \code{glide_lm()} result.}
  \item{digits}{significant digits of the printed numbers.}
  \item{row.names, optional}{ignored: the long table has its own columns.}
  \item{...}{passed on: to \code{\link{plot_contributions}} by
    \code{plot()}, to nothing otherwise.}
}
\details{
The kinds of result, by class:
\describe{
  \item{\code{"glide_split"}}{the Shapley split of one response:
    \code{glide_shap()}, \code{glide_shap_future()}, the \code{estimate} of
    \code{glide_shap_boot()} and the \code{general} element of
    \code{glide_dominance()}. A matrix, \code{ts} or xts series with one
    column per player (the class goes before the series' own, so it is
    indexed, merged and windowed as before).}
  \item{\code{"glide_dominance"}}{one response's dominance statistics: a
    list of \code{general} (a split), \code{conditional} and
    \code{complete}.}
  \item{\code{"glide_boot"}}{one response's bootstrap: a list of
    \code{estimate}, \code{std.error}, \code{lower}, \code{upper},
    \code{r.squared} and, with \code{compare}, \code{compare}.}
  \item{\code{"glide_lm"}}{one response's rolling regression: a list of
    \code{coefficients}, \code{std.error} and \code{r.squared}.}
  \item{\code{"glide_importance"}}{one measure of one response from
    \code{\link{glide_importance}()}: a split (class
    \code{"glide_split"} after it) whose attribute \code{"type"} names the
    measure.}
  \item{\code{"glide_measures"}}{several measures of one response: a list
    of \code{"glide_importance"} results named by type.}
  \item{\code{"glide_responses"}}{a list of results of one of these kinds,
    one per response column, named by response.}
}
Every result of one response (each element of a list of them) records the
call that made it in attributes, added after the computation without changing its values,
dimensions, names or time index:
\describe{
  \item{\code{"response"}}{the response's name: its column name, the name of
    the list element, the formula's response, a column picked by name
    (\code{returns[, "DAX"]}, \code{returns$DAX}), or otherwise the
    argument \code{y} as written, as \code{\link{lm}} names its
    variables; so the formula and matrix calls on the same data give
    \code{identical()} results.}
  \item{\code{"regressors"}}{the names of the regressor columns.}
  \item{\code{"width"}, \code{"min_obs"}}{the window's rows and the fewest
    complete rows a window is fitted on, as whole numbers.}
  \item{\code{"weights"}}{the weights the windows use, in words:
    \code{"equal"}, \code{"exponential, 0.99 per row back"} (each row
    weighs that much of the row after it), or their number and range,
    with \code{", times per-row weights from a to b"} when
    \code{row_weights} are given.}
  \item{\code{"na.windows"}}{the number of \code{NA} windows by reason,
    named \code{short}, \code{incomplete}, \code{non.finite},
    \code{marked}, \code{singular} and \code{ill.conditioned} (see
    \code{\link{contribution_summary}}).}
  \item{\code{"dropped"}}{the number of windows fitted with dependent
    columns dropped (\code{singular = "drop"}); 0 with
    \code{singular = "na"}.}
}
\code{glide_shap_future()}, the formula method and the estimate of
\code{glide_shap_boot()} record the same; so do the \code{general}
element of \code{glide_dominance()} and every measure of
\code{glide_importance()}, which adds \code{"type"}.

\code{summary()} of a split (or of the bootstrap's estimate, or of general
dominance) is \code{\link{contribution_summary}}'s table;
\code{summary()} of a \code{glide_lm()} result gives per term the mean
estimate and standard error over the fitted windows and the share of
windows where the estimate lies more than two standard errors from zero.

The long tables (\code{as.data.frame()}, \code{tidy()} and
\code{\link{tidy_contributions}()} are the same) have one row per window
and:
\describe{
  \item{split}{player: \code{time}, \code{response}, \code{regressor},
    \code{contribution}, \code{r.squared} (and \code{std.error} for sampled
    values; \code{std.error}, \code{lower} and \code{upper} for the
    bootstrap; \code{type} after \code{response} for
    \code{glide_importance()}, whose \code{contribution} is the measure's
    value);}
  \item{dominance}{player and statistic: \code{time}, \code{response},
    \code{player}, \code{statistic} (\code{"general"},
    \code{"conditional"}, \code{"complete"}), \code{size} (the size of the
    subset a conditional statistic adds to), \code{other} (the player a
    complete statistic compares against), \code{value};}
  \item{regression}{term: \code{time}, \code{response}, \code{term},
    \code{estimate}, \code{std.error}, \code{r.squared}.}
}
\code{glance()} gives one row per response (and per type of
\code{glide_importance()}): windows, fitted windows,
\code{NA} windows by reason, the R-squared's mean and range and the
record's settings.

\code{tidy()} and \code{glance()} are the generics of the \pkg{generics}
package, which broom re-exports.
}
\value{
\code{print()} returns \code{x} invisibly; \code{summary()} a data frame of
class \code{"contribution_summary"} or \code{"glide_lm_summary"};
\code{plot()} what \code{\link{plot_contributions}} returns; the others a
data frame.
}
\seealso{\code{\link{plot_contributions}}, \code{\link{contribution_summary}},
\code{\link{tidy_contributions}}.}
\examples{
returns <- diff(log(EuStockMarkets))
fit <- glide_lm(DAX ~ SMI + CAC, data = returns, width = 250)
fit
summary(fit)
head(tidy(fit))
glance(glide_shap(DAX ~ SMI + CAC, data = returns, width = 250))
}
