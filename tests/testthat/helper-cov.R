# Brute force for covariance input: the R-squared of every coalition of
# players read from the matrix alone, s_K' S_KK^-1 s_K / s_yy by solve(), in
# the table layout of helper-players.R (column k + 1 for the coalition
# holding player j when bit j - 1 of k is set, the controls in every one).

cov_oracle_rsq <- function(S, y, columns) {
  if (length(columns) == 0) return(0)
  s <- S[columns, y]
  drop(crossprod(s, solve(S[columns, columns, drop = FALSE], s))) / S[y, y]
}

# A 1 x 2^P table for one matrix; `members` lists the columns of S of each
# player, `always` the controls' columns.
cov_oracle_table <- function(S, y, members, always = integer(0)) {
  n_players <- length(members)
  table <- vapply(seq_len(2^n_players) - 1, function(k) {
    inside <- bitwAnd(k, 2^(seq_len(n_players) - 1)) > 0
    cov_oracle_rsq(S, y, c(always, unlist(members[inside])))
  }, 0)
  matrix(table, nrow = 1)
}

# A covariance matrix of k variables with strong and weak correlations.
cov_fixture <- function(k = 5, seed = 5) {
  set.seed(seed)
  z <- matrix(rnorm(200 * k), 200, k) %*% matrix(runif(k * k, -1, 1), k, k)
  colnames(z) <- c("y", if (k <= 27) letters[seq_len(k - 1)] else
    paste0("v", seq_len(k - 1)))
  stats::cov(z)
}
