# Every measure of glide_importance() is relaimpo's calc.relimp(rela = FALSE)
# on windows of real data, with weights, groups and controls; run only where
# relaimpo is installed already (nothing is downloaded for it).

test_that("every measure is relaimpo's on windows of real data, with weights", {
  skip_without_peer("relaimpo")
  returns <- diff(log(EuStockMarkets))[1:400, ]
  x <- unclass(returns[, c("SMI", "CAC", "FTSE")])
  y <- as.numeric(returns[, "DAX"])
  weights <- 0.985^(99:0)
  got <- glide_importance(x, y, 100, weights, type = measure_types)
  for (i in c(100, 250, 400)) {
    rows <- (i - 99):i
    frame <- data.frame(y = y[rows], x[rows, ])
    peer <- relaimpo::calc.relimp(frame, weights = weights, type = measure_types,
                                  rela = FALSE, rank = FALSE)
    for (type in measure_types) {
      expect_equal(unname(unclass(got[[type]])[i, ]),
                   unname(attr(peer, type)), tolerance = 1e-10,
                   label = sprintf("%s at row %d", type, i))
    }
  }
})

test_that("last and first of groups over controls are relaimpo's", {
  skip_without_peer("relaimpo")
  returns <- diff(log(EuStockMarkets))[1:400, ]
  x <- cbind(unclass(returns)[, c("SMI", "CAC", "FTSE")],
             SMI_lag = c(NA, returns[-400, "SMI"]))
  y <- as.numeric(returns[, "DAX"])
  types <- c("lmg", "last", "first")
  got <- glide_importance(x, y, 120, type = types,
                          groups = list(swiss = c("SMI", "SMI_lag")),
                          always = "FTSE")
  for (i in c(150, 400)) {
    rows <- (i - 119):i
    rows <- rows[stats::complete.cases(x[rows, ], y[rows])]
    frame <- data.frame(y = y[rows], x[rows, ])
    peer <- relaimpo::calc.relimp(frame, type = types, rela = FALSE,
                                  groups = list(c("SMI", "SMI_lag")),
                                  groupnames = "swiss", always = "FTSE")
    for (type in types) {
      expect_equal(unname(unclass(got[[type]])[i, c("swiss", "CAC")]),
                   unname(attr(peer, type)[c("swiss", "CAC")]),
                   tolerance = 1e-10, label = sprintf("%s at row %d", type, i))
    }
  }
})
