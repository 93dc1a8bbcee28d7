\name{glide_shap_future}
\alias{glide_shap_future}
\title{Moving-Window Shapley Decomposition Spread over Future Workers}
\description{
Returns what \code{\link{glide_shap}} returns, the same result, computed in
blocks of response columns and of rows that are evaluated with
\pkg{future.apply}. Where the blocks run is decided by the user's
\code{future::plan()}: background R processes on the same machine, other
machines over SSH, or jobs of a batch scheduler through a future backend.
}
\usage{
glide_shap_future(x, ..., blocks = NULL)
}
\arguments{
  \item{x}{regressors, or a formula, as for \code{\link{glide_shap}}.}
  \item{\dots}{the other arguments of \code{\link{glide_shap}}: \code{y},
    \code{width}, \code{weights}, \code{intercept}, \code{min_obs},
    \code{complete_obs}, \code{mark_na}, \code{online}, \code{row_weights},
    \code{singular}, \code{groups},
    \code{always}, \code{owen}, \code{method}, \code{tolerance} and
    \code{max_permutations}, or \code{data} and those from \code{width} on
    with a formula.}
  \item{blocks}{the most blocks the call is split into, each evaluated as
    one future. The response columns are split first, into
    \code{min(blocks, ncol(y))} blocks; each of those is split into
    \code{blocks \%/\% min(blocks, ncol(y))} blocks of rows (at most one
    per row). So with fewer response columns than \code{blocks} the rows are
    split: one response and \code{blocks = 4} gives 4 row blocks, 2
    responses give 2 column blocks of 2 row blocks each. By default the
    number of workers of the current plan (\code{future::nbrOfWorkers()});
    a plan with no set number of workers (the batch-scheduler backends of
    \pkg{future.batchtools}) gets one block per response column, and rows
    are split there only when \code{blocks} asks for it.}
}
\details{
The arguments are checked once, before anything is sent out, with the
messages of \code{\link{glide_shap}}. Every block is one call of the compiled
routine on all regressors, a contiguous set of response columns and a
contiguous set of rows. A block of rows returns the windows that end in its
rows; it is sent its rows and the \code{width - 1} rows before them (fewer
at the start of the data), which its first windows reach back into, and
which are computed again by the block before (the warm-up rows). The blocks
are joined in the order of the rows and columns and named as the single call
names them (by the column names of \code{y}, or \code{"y1"}, \code{"y2"},
\ldots), with the time index (\code{ts} or xts), row names and class of
the single call's result. The same warnings are given as by
\code{glide_shap()}, each once. With a single block the whole call is one
future. A worker of a plan that has died (killed, out of memory) is not
started again by the plan: the call then stops with \code{"a worker of the
future plan died: set the plan again with future::plan()"}.

Split by columns only, or with \code{online = FALSE}, or with weights that
need the statistics of every window summed on its own, the result is
\code{identical()} to that of \code{glide_shap()} with the same arguments,
attributes included. With online updates each block of rows starts its
running sums afresh at its first row, so its windows differ from the single
call's by rounding only (well within \code{1e-12} of the contributions);
the windows that are \code{NA} are the same.

With \code{method = "sample"} the seed of the call is drawn once, from R's
generator as \code{glide_shap()} draws it, and a window's random orders are
keyed by that seed and the window's row in the data, so that blocks of rows
give the single call's result, \code{identical()} to it, on any plan.
Blocks of response columns of a sampled call differ from the single call
by their sampling error, since the single call estimates the responses of a
window together; \code{set.seed()} still reproduces them for the same
\code{blocks}.

Choosing \code{blocks}: a block of rows repeats the work of \code{width - 1}
warm-up rows, at most \code{blocks * (width - 1)} rows in all, so blocks
much longer than \code{width} keep that share small (4 blocks of 20,000
rows at width 250: under 5 percent). One block per worker suffices when the workers are alike; a few
per worker even out workers of different speed.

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
  returns <- diff(log(EuStockMarkets))
  # under the default sequential plan the blocks run one after the other;
  # plan(multisession, workers = 2) runs them in two background processes
  spread <- glide_shap_future(cbind(DAX, SMI, CAC) ~ FTSE, data = returns,
                              width = 250, blocks = 3)
  identical(spread, glide_shap(cbind(DAX, SMI, CAC) ~ FTSE, data = returns,
                               width = 250))
}
}
\keyword{regression}
\keyword{ts}
