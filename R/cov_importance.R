# The split of R-squared from covariance or correlation matrices instead of
# data: each matrix stands for the centred cross-products of a window, so
# the library's window worker reads it as it reads a window's statistics,
# and the result is the one glide_shap() gives on the rows the matrix came
# from.

cov_importance <- function(S, response, type = "lmg", groups = NULL,
                           always = NULL, owen = FALSE,
                           method = c("exact", "sample"), tolerance = 0.002,
                           max_permutations = 2000, index = NULL,
                           singular = c("drop", "na")) {
  check_cov_type(type)
  method <- checked_method(method)
  singular <- checked_singular(singular)
  input <- cov_input(S, response, index)
  if (method == "sample") {
    how <- sample_how(list(x = input$x), groups, always, owen, tolerance,
                      max_permutations, cov_source)
  } else {
    how <- list(players = resolve_players(input$x, groups, always, owen,
                                          source = cov_source),
                rule = split_rule(method, owen),
                sampling = NULL)
  }
  output <- cov_call(input, how$players, how$rule, how$sampling, singular)
  values <- if (method == "sample") {
    sampled_values(output, how$players)
  } else {
    player_values(output, how$players)
  }
  values <- cov_rows(values, input)
  as_split(values, cov_record(input, values, output))
}

cov_dominance <- function(S, response, groups = NULL, always = NULL,
                          index = NULL, singular = c("drop", "na")) {
  singular <- checked_singular(singular)
  input <- cov_input(S, response, index)
  players <- resolve_players(input$x, groups, always, FALSE,
                             source = cov_source)
  output <- cov_call(input, players, "dominance", NULL, singular)
  general <- cov_rows(player_values(output, players), input)
  parts <- list(general = general,
                conditional = cov_array_rows(output$conditional, input),
                complete = cov_array_rows(output$complete, input))
  as_dominance(parts, cov_record(input, general, output))
}

# How the messages about groups and controls name the regressors.
cov_source <- list(name = "'S'", column = "regressor", columns = "regressors")

# The measures cov_importance() computes.
cov_types <- "lmg"

check_cov_type <- function(type) {
  if (is.character(type) && length(type) == 1 && !is.na(type) &&
      type %in% cov_types) {
    return(invisible())
  }
  stop(sprintf(paste("'type' must be \"lmg\" (the Shapley split of",
                     "R-squared), the one measure supported, not %s"),
               describe_value(type)), call. = FALSE)
}

# A matrix counts as symmetric when every pair of mirrored entries agrees to
# this fraction of its largest entry: the rounding of a matrix computed in
# floating point (cov(), crossprod() of centred data), far below any
# asymmetry that means a wrong input.
cov_symmetry_tolerance <- 1e-10

# A matrix counts as positive semidefinite when its smallest eigenvalue is at
# least minus this fraction of its largest: the rounding of the eigenvalues
# themselves, which are exact to about k times the machine precision of the
# largest, with room for a matrix assembled from rounded pieces.
cov_psd_tolerance <- 1e-8

# The matrices of S, checked, as one k x k x T array with the response moved
# last; the names of the regressors and the response; the names of the rows
# of the result and the index that dates them.
cov_input <- function(S, response, index) {
  slices <- cov_slices(S)
  all_matrices <- slices$array
  if (is.null(all_matrices)) {
    first <- slices$matrices[[1]]
    for (t in seq_along(slices$matrices)) {
      check_cov_shape(slices$matrices[[t]], slices$labels[t], first)
    }
  } else {
    # the slices of an array share their shape and names
    k <- dim(all_matrices)[1]
    first <- matrix(all_matrices[, , 1], k, dim(all_matrices)[2],
                    dimnames = dimnames(all_matrices)[1:2])
    check_cov_shape(first, "slice 1 of 'S'", first)
    check_cov_dimnames(first, "'S'", cov_names(first))
  }
  k <- nrow(first)
  labels <- cov_names(first)
  check_cov_names(labels)
  y <- cov_response(response, labels, k)
  n <- length(slices$labels)
  if (is.null(all_matrices)) {
    for (t in seq_len(n)) {
      check_cov_dimnames(slices$matrices[[t]], slices$labels[t], labels)
    }
    all_matrices <- array(vapply(slices$matrices, function(m) {
      as.numeric(as.matrix(m))
    }, numeric(k * k)), c(k, k, n))
  } else {
    storage.mode(all_matrices) <- "double"
    dimnames(all_matrices) <- NULL
  }
  for (t in cov_suspects(all_matrices, y)) {
    m <- all_matrices[, , t]
    dimnames(m) <- list(labels, labels)
    check_cov_values(m, slices$labels[t], labels, y)
  }
  keep <- c(setdiff(seq_len(k), y), y)
  regressors <- if (is.null(labels)) paste0("x", seq_len(k - 1)) else
    labels[-y]
  list(matrices = all_matrices[keep, keep, , drop = FALSE], n = n,
       x = matrix(numeric(0), 0, k - 1, dimnames = list(NULL, regressors)),
       response = if (is.null(labels)) "y" else labels[y],
       rows = cov_row_names(index, slices$names, n),
       index = index)
}

# The matrices of a k x k x T array that may fail check_cov_values(): the
# usual input passes every test here on the whole array at once, and only
# the matrices that do not are checked one by one, for the message. A
# matrix with a Cholesky factor is positive definite; only the others need
# their eigenvalues.
cov_suspects <- function(matrices, y) {
  k <- dim(matrices)[1]
  n <- dim(matrices)[3]
  flat <- matrix(matrices, k * k)
  finite <- colSums(!is.finite(flat)) == 0
  # the largest entry of each column
  largest <- function(v) {
    by_row <- t(v)
    by_row[cbind(seq_len(n), max.col(by_row, "first"))]
  }
  gap <- largest(abs(flat - matrix(aperm(matrices, c(2, 1, 3)), k * k)))
  symmetric <- finite & gap <= cov_symmetry_tolerance * largest(abs(flat))
  varies <- finite & matrices[y, y, ] > 0
  suspect <- !(symmetric & varies)
  for (t in which(!suspect)) {
    factored <- tryCatch({
      chol.default(matrices[, , t])
      TRUE
    }, error = function(e) FALSE)
    if (!factored) suspect[t] <- TRUE
  }
  which(suspect)
}

# The matrices S holds (a k x k x T array as it is), with how messages name
# each, and their names.
cov_slices <- function(S) {
  if (is.data.frame(S)) S <- as.matrix(S)
  if (is.matrix(S)) {
    return(list(matrices = list(S), labels = "'S'", names = NULL))
  }
  if (is.array(S) && length(dim(S)) == 3) {
    n <- dim(S)[3]
    if (n == 0) stop("'S' holds no matrices", call. = FALSE)
    if (!is.numeric(S)) {
      stop(sprintf("'S' must be a numeric array, not %s", kind_of(S)),
           call. = FALSE)
    }
    return(list(array = S, labels = sprintf("slice %d of 'S'", seq_len(n)),
                names = dimnames(S)[[3]]))
  }
  if (is.list(S)) {
    n <- length(S)
    if (n == 0) stop("'S' holds no matrices", call. = FALSE)
    given <- names(S)
    labels <- if (is.null(given)) sprintf("S[[%d]]", seq_len(n)) else
      ifelse(is.na(given) | !nzchar(given), sprintf("S[[%d]]", seq_len(n)),
             sprintf("S[[\"%s\"]]", given))
    return(list(matrices = unname(S), labels = labels, names = given))
  }
  stop(sprintf(paste("'S' must be a covariance or correlation matrix, a",
                     "k x k x T array or a list of k x k matrices, not %s"),
               kind_of(S)), call. = FALSE)
}

# The names of the rows and columns of a matrix: its column names, else its
# row names, else none.
cov_names <- function(m) {
  if (!is.null(colnames(m))) colnames(m) else rownames(m)
}

# Names name the players and the columns of the result: every row and column
# needs its own.
check_cov_names <- function(labels) {
  if (is.null(labels)) return(invisible())
  missing <- which(is.na(labels) | !nzchar(labels))
  if (length(missing) > 0) {
    stop(sprintf(paste("row and column %d of 'S' has no name: name every row",
                       "and column, or none"), missing[1]), call. = FALSE)
  }
  twice <- anyDuplicated(labels)
  if (twice > 0) {
    stop(sprintf(paste("'S' names two rows and columns \"%s\": each needs",
                       "a name of its own"), labels[twice]), call. = FALSE)
  }
}

cov_response <- function(response, labels, k) {
  if (is.character(response) && length(response) == 1 && !is.na(response)) {
    found <- match(response, labels)
    if (is.na(found)) {
      stop(sprintf("'response' is \"%s\", which names no row and column of 'S'",
                   response), call. = FALSE)
    }
    return(found)
  }
  if (is.numeric(response) && length(response) == 1 && !is.na(response) &&
      response == round(response)) {
    if (response < 1 || response > k) {
      stop(sprintf("'response' is %s, but 'S' has %d rows and columns",
                   format(response), k), call. = FALSE)
    }
    return(as.integer(response))
  }
  stop(sprintf(paste("'response' must be the name or index of a row and",
                     "column of 'S', not %s"), describe_value(response)),
       call. = FALSE)
}

# One matrix, named `label` in messages: a numeric matrix of the first
# matrix's size, square, with room for the response and a regressor.
check_cov_shape <- function(m, label, first) {
  numeric <- if (is.data.frame(m)) all(vapply(m, is.numeric, NA)) else
    is.matrix(m) && is.numeric(m)
  if (!numeric) {
    stop(sprintf("%s must be a numeric matrix, not %s", label, kind_of(m)),
         call. = FALSE)
  }
  if (nrow(m) != ncol(m)) {
    stop(sprintf("%s is %d x %d, but must be square", label, nrow(m),
                 ncol(m)), call. = FALSE)
  }
  k <- NROW(first)
  if (nrow(m) != k) {
    stop(sprintf("%s is %d x %d, but the first matrix of 'S' is %d x %d",
                 label, nrow(m), ncol(m), k, k), call. = FALSE)
  }
  if (k < 2) {
    stop(sprintf(paste("%s is %d x %d, but needs a row and column for the",
                       "response and at least one for a regressor"), label,
                 k, k), call. = FALSE)
  }
}

# The names of one matrix of a list: the same on rows and columns, and those
# of the first matrix, or none.
check_cov_dimnames <- function(m, label, labels) {
  if (!is.null(rownames(m)) && !is.null(colnames(m)) &&
      !identical(unname(rownames(m)), unname(colnames(m)))) {
    stop(sprintf("%s has row names different from its column names", label),
         call. = FALSE)
  }
  own <- cov_names(m)
  if (!is.null(own) && !identical(unname(own), unname(labels))) {
    stop(sprintf(paste("%s names its rows and columns differently from the",
                       "first matrix of 'S'"), label), call. = FALSE)
  }
}

# The entries of one matrix: finite, symmetric, a positive variance of the
# response, positive semidefinite.
check_cov_values <- function(m, label, labels, y) {
  bad <- which(!is.finite(m), arr.ind = TRUE)
  if (nrow(bad) > 0) {
    stop(sprintf("%s has a non-finite entry, %s, in row %d, column %d",
                 label, format(m[bad[1, 1], bad[1, 2]]), bad[1, 1],
                 bad[1, 2]), call. = FALSE)
  }
  gap <- abs(m - t(m))
  if (max(gap) > cov_symmetry_tolerance * max(abs(m))) {
    at <- which(gap == max(gap), arr.ind = TRUE)
    at <- at[at[, 1] < at[, 2], , drop = FALSE][1, ]
    stop(sprintf(paste("%s is not symmetric: entries [%d, %d] and [%d, %d]",
                       "differ by %s"), label, at[[1]], at[[2]], at[[2]],
                 at[[1]], format(max(gap), digits = 3)), call. = FALSE)
  }
  if (!(m[y, y] > 0)) {
    stop(sprintf(paste("%s gives the response a variance of %s: it must be",
                       "positive"), label, format(m[y, y])), call. = FALSE)
  }
  values <- eigen(m, symmetric = TRUE, only.values = TRUE)$values
  if (min(values) < -cov_psd_tolerance * max(abs(values))) {
    stop(sprintf(paste("%s is not positive semidefinite: its smallest",
                       "eigenvalue is %s, its largest %s"), label,
                 format(min(values), digits = 3),
                 format(max(values), digits = 3)), call. = FALSE)
  }
}

# The names of the rows of the result: from `index` when it is not a time
# index, else the matrices' own names.
cov_row_names <- function(index, names, n) {
  if (!is.null(index)) {
    if (!is.atomic(index) || length(index) != n) {
      stop(sprintf("'index' must have one element per matrix of 'S' (%d), not %s",
                   n, describe_value(index)), call. = FALSE)
    }
    if (cov_dated(index)) {
      if (!requireNamespace("xts", quietly = TRUE)) {
        stop("an 'index' of dates or times needs the xts package",
             call. = FALSE)
      }
      return(NULL)
    }
    return(as.character(index))
  }
  names
}

cov_dated <- function(index) inherits(index, c("Date", "POSIXct"))

cov_call <- function(input, players, rule, sampling, singular) {
  if (all(players$player_of == 0)) {
    stop(paste("every regressor of 'S' is in 'always': at least one must be",
               "left to split R-squared among"), call. = FALSE)
  }
  source <- matrix(numeric(0), input$n, 0,
                   dimnames = list(input$rows, NULL))
  .Call(`_tidewise_cov_players`, input$matrices, source, players$player_of,
        rule, players$value_names, players$player_names, sampling,
        singular == "drop")
}

# The values with a row per matrix: dated by an index of times as an xts
# series, with the attributes the library's values carry.
cov_rows <- function(values, input) {
  if (is.null(input$index) || !cov_dated(input$index)) return(values)
  kept <- attributes(values)
  dated <- xts::xts(unname(values[, , drop = FALSE]), order.by = input$index)
  colnames(dated) <- colnames(values)
  for (name in setdiff(names(kept), c("dim", "dimnames"))) {
    attr(dated, name) <- kept[[name]]
  }
  dated
}

# An array of dominance statistics, dated as glide_dominance() dates them.
cov_array_rows <- function(array, input) {
  if (!is.null(input$index) && cov_dated(input$index)) {
    attr(array, "time") <- input$index
  }
  array
}

# The record of a result from matrices: there are no windows, so no width,
# weights or minimum of rows; NA rows are matrices whose regressors could
# not be solved.
cov_record <- function(input, values, output) {
  na <- window_is_na(values)
  na_windows <- no_na_windows
  na_windows[["singular"]] <- sum(na)
  if (any(na)) {
    warning(sprintf(paste("the result is NA for %d of %d matrices: their",
                          "regressors are linearly dependent, or too close",
                          "to it to be solved"), sum(na), length(na)),
            call. = FALSE)
  }
  list(response = input$response,
       regressors = colnames(input$x),
       width = NA_integer_,
       weights = "covariance input",
       min_obs = NA_integer_,
       na.windows = na_windows,
       dropped = dropped_windows(output))
}
