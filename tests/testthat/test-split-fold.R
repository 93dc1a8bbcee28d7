# The Shapley value is folded during the walk, with no table of every
# coalition: the fold gives the table's numbers (the general dominance's
# way) up to twenty players, and above twenty regressors the split still
# adds up to the full R-squared of lm.wfit.

fold_cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  p  layout          intercept online weights     width min_obs players
  1  complete        TRUE      TRUE   equal       8     8       single
  3  na_one          TRUE      FALSE  exponential 8     6       single
  5  mixed           FALSE     TRUE   arbitrary   8     7       single
  3  window_constant TRUE      TRUE   equal       8     8       single
  3  scaled          FALSE     FALSE  long        8     8       single
  3  response_matrix TRUE      TRUE   exponential 8     7       single
  5  na_all          TRUE      TRUE   equal       8     6       grouped
  5  complete        FALSE     FALSE  exponential 8     8       grouped
  12 na_one          TRUE      TRUE   exponential 20    16      single
  16 complete        TRUE      TRUE   equal       20    18      single
  18 scaled          TRUE      FALSE  exponential 22    22      single
  20 complete        FALSE     TRUE   equal       22    22      single
  20 complete        TRUE      TRUE   exponential 24    24      grouped
")

# single: every column its own player; grouped: columns 1-2 one player,
# the last column a control.
fold_players <- function(p, kind) {
  if (kind == "single") return(seq_len(p))
  c(1L, 1L, seq_len(p - 3) + 1L, 0L)
}

test_that("the folded Shapley value is the table's", {
  h <- harness()
  for (r in seq_len(nrow(fold_cases))) {
    cs <- fold_cases[r, ]
    label <- paste(names(cs), cs, sep = "=", collapse = ", ")
    fx <- case_fixture(cs$p, cs$layout, n = if (cs$p > 16) 34 else if (cs$p > 8) 30 else 40)
    w <- case_weights(cs$weights, cs$width)
    player_of <- fold_players(cs$p, cs$players)
    fold <- suppressWarnings(.Call(
      tidewise:::`_tidewise_glide_players`, fx$x, fx$y, cs$width, w,
      cs$intercept, cs$min_obs, TRUE, FALSE, cs$online, player_of, "shapley",
      NULL, NULL, NULL, NULL, FALSE))
    table <- suppressWarnings(h$h_shapley_table(fx$x, fx$y, cs$width, w,
                                                cs$intercept, cs$min_obs,
                                                cs$online, player_of))
    if (!is.matrix(fx$y)) {
      table <- list(table)
      fold <- list(fold)
    }
    for (z in seq_along(table)) {
      expect_gt(sum(!is.na(table[[z]]$values)), 0, label = label)
      expect_identical(is.na(fold[[z]]$values), is.na(table[[z]]$values),
                       label = label)
      expect_lt(max(abs(fold[[z]]$values - table[[z]]$values), 0,
                    na.rm = TRUE), 1e-12, label = label)
      expect_equal(fold[[z]]$r.squared.always, table[[z]]$r.squared.always,
                   tolerance = 1e-14, label = label)
    }
  }
})

test_that("22 and 24 regressors add up to the full R-squared of lm.wfit", {
  for (p in c(22, 24)) {
    set.seed(p)
    n <- 60
    width <- if (p == 22) 40 else 50
    x <- matrix(rnorm(n * p), n, p)
    y <- drop(x %*% runif(p, -1, 1)) + rnorm(n)
    x[45, 3] <- NA
    got <- glide_shap(x, y, width, min_obs = width - 2)
    full <- shap_oracle_rsq(x, y, width, min_obs = width - 2)
    fitted <- !is.na(full)
    expect_gt(sum(fitted), 5)
    expect_identical(unname(rowSums(is.na(got)) > 0), !fitted)
    expect_lt(max(abs(rowSums(got) - full)[fitted]), 1e-10, label = paste("p", p))
  }
})
