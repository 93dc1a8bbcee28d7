\name{cov_importance}
\alias{cov_importance}
\alias{cov_dominance}
\title{Shapley Split and Dominance of R-Squared from Covariance Matrices}
\description{
\code{cov_importance()} returns the Shapley split of the R-squared implied
by a covariance or correlation matrix (the "lmg" relative importance of the
regressors), one row per matrix and one column per player, of class
\code{"glide_split"}, as \code{\link{glide_shap}} returns it for windows of
data. \code{cov_dominance()} returns the dominance statistics, a list of
class \code{"glide_dominance"} (\code{general}, \code{conditional},
\code{complete}) as \code{\link{glide_dominance}} returns it. Each matrix
stands for a window: its split is the split \code{glide_shap()} gives on the
rows the matrix was computed from.
}
\usage{
cov_importance(S, response, type = "lmg", groups = NULL, always = NULL,
               owen = FALSE, method = c("exact", "sample"),
               tolerance = 0.002, max_permutations = 2000, index = NULL,
               singular = c("drop", "na"))

cov_dominance(S, response, groups = NULL, always = NULL, index = NULL,
              singular = c("drop", "na"))
}
\arguments{
  \item{S}{a covariance or correlation matrix, a \eqn{k \times k \times T}{k x k x T}
    array of them, or a list of \eqn{k \times k}{k x k} matrices. The
    row and column names (the column names, else the row names) name the
    response and the regressors; without names the regressors are called
    \code{x1}, \code{x2}, ... in their order and the response \code{y}.}
  \item{response}{the name or index of the response's row and column of
    \code{S}; every other row and column is a regressor.}
  \item{type}{the measure: \code{"lmg"}, the Shapley split of R-squared, is
    the one supported.}
  \item{groups, always, owen, method, tolerance, max_permutations}{as for
    \code{\link{glide_shap}}, with the regressors named or numbered among
    the rows and columns of \code{S} other than the response (index 1 is
    the first regressor).}
  \item{index}{\code{NULL}, or one element per matrix: a \code{Date} or
    \code{POSIXct} vector makes the result an xts series dated by it (the
    xts package must be installed); any other vector names the rows.
    Without it, the rows are named by the third dimension names of the
    array or the names of the list.}
  \item{singular}{as for \code{\link{glide_shap}}: \code{"drop"} (the
    default) gives a matrix whose regressors are linearly dependent the
    values of the span of every coalition's regressors, so that a
    dependent regressor contributes what it adds to that span;
    \code{"na"} makes such a matrix \code{NA}, with a warning.}
}
\details{
The R-squared of the regression of the response \eqn{y} on a coalition
\eqn{K} of regressors is read from the matrix alone,
\deqn{R^2(K) = s_K' S_{KK}^{-1} s_K / s_{yy},}{R2(K) = s_K' solve(S_KK) s_K / s_yy,}
with \eqn{s_K} the covariances of the regressors in \eqn{K} with the
response. It does not change when the matrix is scaled, or when rows and
columns are scaled: a correlation matrix gives what its covariance matrix
gives, and a covariance divided by \eqn{n} what one divided by \eqn{n - 1}
gives. The players, their values and the dominance statistics are those
of \code{\link{glide_shap}} and \code{\link{glide_dominance}}, computed by
the same library, in parallel over the matrices (see
\code{RCPP_PARALLEL_NUM_THREADS} in \code{\link{glide_shap}}).

Every matrix is checked before anything is computed, and a message names
the matrix (\code{'S'}, \code{S[[3]]}, \code{S[["name"]]} or
\code{slice 3 of 'S'}): it must be a numeric matrix of the size of the
first, finite, symmetric (mirrored entries differ by at most
\eqn{10^{-10}}{1e-10} times the largest absolute entry), positive
semidefinite (smallest eigenvalue at least \eqn{-10^{-8}}{-1e-8} times the
largest), with a positive variance of the response, and named as the first
matrix or not at all.

The record of the result (see \link{glide-results}) gives the response and
the regressors, \code{"covariance input"} as its weights and \code{NA} as
its width and \code{min_obs}; \code{print()}, \code{summary()},
\code{plot()}, \code{tidy()}, \code{glance()} and \code{as.data.frame()}
work on it as on any split.
}
\value{
For \code{cov_importance()}, a matrix (an xts series with a dated
\code{index}) of class \code{"glide_split"} with one row per matrix and one
column per player, adding up to each matrix's R-squared, with the
attributes of \code{glide_shap()}'s split (\code{"std.error"} for sampled
values, \code{"r.squared.always"} with controls). For
\code{cov_dominance()}, a list of class \code{"glide_dominance"}.
}
\seealso{\code{\link{glide_shap}}, \code{\link{glide_dominance}}.}
\examples{
cov_importance(cor(swiss), "Fertility")
}
