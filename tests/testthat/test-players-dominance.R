# glide_dominance(): general dominance is glide_shap()'s split, conditional
# and complete dominance match brute force over coalitions of players, and
# relaimpo and domir give the same numbers on windows of real data.

dominance_cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  setup               layout        intercept weights     online
  pair               na_member     TRUE      equal       TRUE
  single_and_control na_control    FALSE     exponential FALSE
  two_controls       two_responses TRUE      exponential TRUE
  three_four         identical     TRUE      equal       TRUE
")

test_that("conditional and complete dominance match brute force; general is glide_shap()", {
  for (r in seq_len(nrow(dominance_cases))) {
    cs <- dominance_cases[r, ]
    label <- paste(names(cs), cs, sep = "=", collapse = ", ")
    setup <- player_setups[[cs$setup]]
    fx <- players_fixture(cs$layout)
    w <- player_weights(cs$weights)
    args <- list(fx$x, fx$y, 10, w, intercept = cs$intercept, min_obs = 9,
                 online = cs$online, groups = setup$groups,
                 always = setup$always, singular = "na")
    got <- suppressWarnings(do.call(glide_dominance, args))
    split <- suppressWarnings(do.call(glide_shap, args))
    several <- is.matrix(fx$y)
    gots <- if (several) got else list(got)
    splits <- if (several) split else list(split)
    ys <- if (several) list(fx$y[, 1], fx$y[, 2]) else list(fx$y)
    if (several) expect_named(got, colnames(fx$y))
    for (z in seq_along(ys)) {
      d <- gots[[z]]
      expect_named(d, c("general", "conditional", "complete"))
      expect_identical(d$general, splits[[z]], label = label)
      table <- players_oracle_table(fx$x, ys[[z]], setup$members,
                                    setup$controls, 10, w, cs$intercept, 9)
      fitted <- !is.na(table[, ncol(table)]) & rowSums(is.na(table)) == 0
      expect_gt(sum(fitted), 15, label = label)
      players <- colnames(d$general)
      expect_identical(dimnames(d$conditional),
                       list(NULL, players, as.character(seq_along(players) - 1)))
      expect_identical(dimnames(d$complete), list(NULL, players, players))
      shap_oracle_expect_close(d$conditional,
                               players_oracle_conditional(table), 1e-9,
                               label = label)
      shap_oracle_expect_close(d$complete, players_oracle_complete(table),
                               1e-12, label = label)
      # general dominance is the mean over sizes of conditional dominance
      expect_lt(max(abs(apply(d$conditional, 1:2, mean) - unclass(d$general)),
                    na.rm = TRUE), 1e-12, label = label)
      pairs <- d$complete + aperm(d$complete, c(1, 3, 2))
      expect_true(all(abs(pairs[fitted, , ][!is.na(pairs[fitted, , ])] - 1) < 1e-15),
                  label = label)
    }
  }
})

test_that("the arrays carry the time of every row; the formula interface gives the same", {
  skip_if_not_installed("xts")
  fx <- players_fixture("complete")
  days <- as.Date("2024-01-01") + 0:49
  d <- glide_dominance(xts::xts(fx$x, days), xts::xts(fx$y, days), 10,
                       groups = list(A = c("a", "b")), always = "g")
  expect_s3_class(d$general, "xts")
  expect_identical(as.numeric(attr(d$conditional, "time")), as.numeric(days))
  expect_identical(as.numeric(attr(d$complete, "time")), as.numeric(days))
  tsx <- ts(fx$x, start = c(2000, 1), frequency = 12)
  d_ts <- glide_dominance(tsx, fx$y, 10)
  expect_identical(attr(d_ts$complete, "time"), as.vector(time(tsx)))
  plain <- glide_dominance(fx$x, fx$y, 10)
  expect_null(attr(plain$complete, "time"))
  frame <- data.frame(fx$x, y = fx$y)
  # the two name the response differently ("y", "fx$y")
  expect_identical(unrecorded(glide_dominance(y ~ a + b + c, data = frame, width = 10), "response"),
                   unrecorded(glide_dominance(fx$x[, 1:3], fx$y, 10), "response"))
  expect_error(glide_dominance(fx$x, fx$y, 10, owen = TRUE),
               "glide_dominance() has no argument 'owen'; see ?glide_dominance",
               fixed = TRUE)
})

# Windows of daily returns of EuStockMarkets with two of the four indexes
# as one player and one as a control.
peer_windows <- function() {
  returns <- diff(log(EuStockMarkets))[1:400, ]
  x <- cbind(returns[, c("SMI", "CAC", "FTSE")],
             SMI_lag = c(NA, returns[-400, "SMI"]))
  list(x = x, y = as.numeric(returns[, "DAX"]), width = 120,
       at = c(150, 260, 400), groups = list(swiss = c("SMI", "SMI_lag")),
       always = "FTSE")
}

test_that("groups and controls give relaimpo's LMG shares on windows of real data", {
  skip_without_peer("relaimpo")
  d <- peer_windows()
  got <- glide_shap(d$x, d$y, d$width, groups = d$groups, always = d$always)
  for (i in d$at) {
    rows <- (i - d$width + 1):i
    rows <- rows[stats::complete.cases(d$x[rows, ], d$y[rows])]
    frame <- data.frame(y = d$y[rows], d$x[rows, ])
    shares <- relaimpo::calc.relimp(frame, type = "lmg", rela = FALSE,
                                    groups = list(c("SMI", "SMI_lag")),
                                    groupnames = "swiss", always = "FTSE")
    lmg <- shares@lmg
    expect_equal(unname(got[i, c("swiss", "CAC")]),
                 unname(lmg[c("swiss", "CAC")]), tolerance = 1e-10)
  }
})

test_that("dominance statistics are domir's on windows of real data", {
  skip_without_peer("domir")
  d <- peer_windows()
  got <- glide_dominance(d$x, d$y, d$width, groups = d$groups,
                         always = d$always)
  r_squared <- function(fml, data) summary(stats::lm(fml, data = data))$r.squared
  for (i in d$at) {
    rows <- (i - d$width + 1):i
    rows <- rows[stats::complete.cases(d$x[rows, ], d$y[rows])]
    frame <- data.frame(y = d$y[rows], d$x[rows, ])
    peer <- domir::domir(y ~ SMI + CAC + FTSE + SMI_lag, r_squared,
                         data = frame, .set = list(swiss = ~ SMI + SMI_lag),
                         .all = ~ FTSE)
    players <- c("swiss", "CAC")
    expect_equal(unname(got$general[i, players]),
                 unname(peer$General_Dominance[players]), tolerance = 1e-10)
    expect_equal(unname(got$conditional[i, players, ]),
                 unname(peer$Conditional_Dominance[players, ]),
                 tolerance = 1e-10)
    # domir: the share of coalitions in which the row player is ahead
    ahead <- peer$Complete_Dominance[paste0(players, "_>"), paste0(">_", players)]
    expect_equal(unname(got$complete[i, players, players]), unname(ahead))
  }
})
