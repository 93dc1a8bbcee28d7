\name{glide_dominance}
\alias{glide_dominance}
\alias{glide_dominance.default}
\alias{glide_dominance.formula}
\title{Dominance Analysis of a Moving-Window Regression R-Squared}
\description{
Returns the three dominance statistics of the players (columns of \code{x},
or groups of them) in the moving-window regression of \code{y}, as a list
of class \code{"glide_dominance"}: \code{general}, the Shapley split of
\code{\link{glide_shap}}; \code{conditional}, each player's mean gain in
R-squared by coalition size; and \code{complete}, for every two players the
share of coalitions in which the first adds more than the second.
}
\usage{
glide_dominance(x, ...)

\method{glide_dominance}{default}(x, y, width,
                weights = rep(1, min(NROW(x), width)), intercept = TRUE,
                min_obs = width, complete_obs = TRUE, mark_na = FALSE,
                online = NULL, ..., row_weights = NULL,
                singular = c("drop", "na"), groups = NULL, always = NULL)

\method{glide_dominance}{formula}(formula, data, ...)
}
\arguments{
  \item{x, y, width, weights, intercept, min_obs, complete_obs, mark_na,
    online, row_weights, singular, formula, data}{as for \code{\link{glide_shap}}.}
  \item{\dots}{for the formula method, the arguments of the default method
    from \code{width} on; for the default method, nothing.}
  \item{groups, always}{as for \code{\link{glide_shap}}: columns that act
    together as one player, and columns in every model.}
}
\details{
Write \eqn{R^2(S)}{R2(S)} for the R-squared of a window's regression on the
players in \eqn{S} (with the \code{always} columns, whose R-squared alone is
\eqn{R^2(\emptyset)}{R2(empty)}), and \eqn{P} for the number of players.
\describe{
  \item{general}{player \eqn{i}'s Shapley value, the average over coalition
    sizes of its conditional dominance statistics: exactly what
    \code{glide_shap()} returns for the same arguments, and the mean of the
    row of \code{conditional} for \eqn{i}.}
  \item{conditional}{for \eqn{k = 0, \dots, P - 1}, the mean gain
    \eqn{R^2(S \cup i) - R^2(S)}{R2(S + i) - R2(S)} over the coalitions
    \eqn{S} of \eqn{k} other players. Size 0 is \eqn{i}'s own R-squared
    (over the controls), size \eqn{P - 1} its gain over all the others.
    Player \eqn{i} conditionally dominates \eqn{j} in a window when its value
    is larger at every size.}
  \item{complete}{for players \eqn{i \neq j}{i != j}, the share of the
    \eqn{2^{P-2}}{2^(P - 2)} coalitions \eqn{S} of the other players (neither
    \eqn{i} nor \eqn{j}) in which adding \eqn{i} raises R-squared more than
    adding \eqn{j}, a tie counting one half: \eqn{i} completely dominates
    \eqn{j} in a window where the share is 1, \eqn{j} dominates \eqn{i} where
    it is 0. \code{complete[, i, j]} and \code{complete[, j, i]} add up to 1;
    the diagonal is \code{NA}.}
}
Every statistic comes from the same \eqn{2^P}{2^P} coalition R-squared
values of a window, computed as for \code{glide_shap()}; a window in which
any coalition cannot be fitted is \code{NA} throughout. Complete dominance
costs about \eqn{P^2 2^{P-2}}{P^2 2^(P - 2)} comparisons per window.
}
\value{
A list with elements
\describe{
  \item{\code{general}}{the result of \code{glide_shap()}: a matrix (or
    \code{ts} or xts series) with one column per player and, with
    \code{always}, the attribute \code{"r.squared.always"};}
  \item{\code{conditional}}{an array of \code{nrow(x)} windows by \eqn{P}
    players by \eqn{P} sizes, with dimension names naming the players and
    the sizes \code{"0"}, \code{"1"}, \ldots;}
  \item{\code{complete}}{an array of windows by player \eqn{i} by player
    \eqn{j}.}
}
An array cannot be a \code{ts} or xts series: the rows of both arrays carry
the row names of \code{x}, and the attribute \code{"time"} holds the time of
every row (the index of an xts \code{x}, the times of a \code{ts} \code{x},
\code{NULL} otherwise), so that, for instance,
\code{plot(attr(d$complete, "time"), d$complete[, "SMI", "CAC"], type = "l")}
draws how often SMI is ahead of CAC. For a response matrix of several
columns, one such list per response, named by the columns of \code{y}.
}
\references{
Budescu, D. V. (1993). Dominance analysis: a new approach to the problem of
relative importance of predictors in multiple regression.
\emph{Psychological Bulletin} 114, 542--551.

Azen, R. and Budescu, D. V. (2003). The dominance analysis approach for
comparing predictors in multiple regression. \emph{Psychological Methods}
8, 129--148.
}
\seealso{
\code{\link{glide_shap}} for the contributions alone.
}
\examples{
returns <- diff(log(EuStockMarkets))
d <- glide_dominance(DAX ~ SMI + CAC + FTSE, data = returns, width = 250)
d$conditional[nrow(returns), , ]
d$complete[nrow(returns), , ]
}
\keyword{regression}
\keyword{ts}
