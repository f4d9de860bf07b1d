# A small data set whose best first cue is known: y is TRUE exactly when
# x > 10, z is noise.
separable <- function(n = 60) {
  set.seed(11)
  x <- c(seq(1, 10, length.out = n / 2), seq(11, 20, length.out = n / 2))
  data.frame(x = x, z = stats::runif(n), y = x > 10)
}
