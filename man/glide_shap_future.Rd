\name{glide_shap_future}
\alias{glide_shap_future}
\title{Moving-Window Shapley Decomposition Spread over Future Workers}
\description{
Computes exactly what \code{\link{glide_shap}} computes, with the response
columns split into blocks that are evaluated with \pkg{future.apply}. Where
the blocks run is decided by the user's \code{future::plan()}: background R
processes on the same machine, other machines over SSH, or jobs of a batch
scheduler through a future backend.
}
\usage{
glide_shap_future(x, ..., blocks = NULL)
}
\arguments{
  \item{x}{regressors, or a formula, as for \code{\link{glide_shap}}.}
  \item{\dots}{the other arguments of \code{\link{glide_shap}}: \code{y},
    \code{width}, \code{weights}, \code{intercept}, \code{min_obs},
    \code{complete_obs}, \code{mark_na} and \code{online}, or \code{data}
    and those from \code{width} on with a formula.}
  \item{blocks}{the number of blocks the response columns are split into,
    each evaluated as one future. By default the number of workers of the
    current plan (\code{future::nbrOfWorkers()}), at most one block per
    response column.}
}
\details{
The arguments are checked once, before anything is sent out, with the
messages of \code{\link{glide_shap}}. Every block is one call of the compiled
routine on all regressors and a contiguous set of response columns; the
blocks are joined in the order of the columns and named as the single call
names them (by the column names of \code{y}, or \code{"y1"}, \code{"y2"},
\ldots). The result is \code{identical()} to that of
\code{glide_shap()} with the same arguments, attributes included, and the
warnings are the same, each given once. With a single response column, or a
single block, the whole call is one future.

Each worker needs \pkg{tidewise} installed in a library it searches; the
regressors and the response columns of its block are sent to it. Within a
worker the computation is multi-threaded as usual: with several worker
processes on one machine, set \env{RCPP_PARALLEL_NUM_THREADS} so that
workers times threads does not exceed the cores (multisession workers
inherit the environment variable).

\pkg{future} and \pkg{future.apply} are suggested packages (Debian:
\code{r-cran-future}, \code{r-cran-future.apply}); \code{glide_shap_future}
stops with a message naming them when they are missing.
}
\value{As for \code{\link{glide_shap}}.}
\seealso{\code{\link{glide_shap}}, \code{future::plan()},
\code{future.apply::future_lapply()}}
\examples{
if (requireNamespace("future.apply", quietly = TRUE)) {
  RcppParallel::setThreadOptions(numThreads = 2)
  returns <- diff(log(EuStockMarkets))
  # with the default sequential plan the blocks run one after the other;
  # plan(multisession, workers = 2) would run them in two background
  # processes, plan(cluster, workers = c("host1", "host2")) on two machines
  old_plan <- future::plan(future::sequential)
  spread <- glide_shap_future(cbind(DAX, SMI, CAC) ~ FTSE, data = returns,
                              width = 250, blocks = 3)
  identical(spread, glide_shap(cbind(DAX, SMI, CAC) ~ FTSE, data = returns,
                               width = 250))
  future::plan(old_plan)
}
}
\keyword{regression}
\keyword{ts}
