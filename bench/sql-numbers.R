# How SQLite reads the number literals treeSQL() writes: for random doubles
# (random bit patterns over every exponent, and numbers of few digits at
# scales from 1e-25 to 1e25) the literal of sqlNumber(), the shortest form
# that R reads back and 17 significant digits are each read by SQLite
# (CAST of the text to REAL, the reader of SQL literals too) and compared
# with the double itself. Prints the misreads by magnitude.
#
#   Rscript bench/sql-numbers.R [n]
#
# Run from the top folder of a checkout after installing it (tools/setup.R).
source("tools/setup.R")
suppressPackageStartupMessages(library(zoroze))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args)) as.integer(args[1L]) else 100000L
set.seed(1)
bits <- readBin(as.raw(sample(0:255, 8 * n, TRUE)), "double", n = n, size = 8, endian = "little")
bits <- bits[is.finite(bits)]
x <- c(bits, signif(bits, sample(1:15, length(bits), TRUE)),
       signif(stats::rnorm(n) * 10^sample(-25:25, n, TRUE), sample(1:16, n, TRUE)))
x <- x[is.finite(x) & x != 0]

shortest <- sprintf("%.17g", x)
for (d in 16:1) {
  s <- sprintf("%.*g", d, x)
  ok <- as.numeric(s) == x
  shortest[ok] <- s[ok]
}
forms <- data.frame(x = x, sqlNumber = vapply(x, zoroze:::sqlNumber, ""), shortest = shortest,
                    digits17 = sprintf("%.17g", x))
con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
DBI::dbWriteTable(con, "forms", forms)
read <- DBI::dbGetQuery(con, paste("SELECT x, CAST(sqlNumber AS REAL) AS a, CAST(shortest AS REAL) AS b,",
                                   "CAST(digits17 AS REAL) AS c FROM forms"))
version <- DBI::dbGetQuery(con, "SELECT sqlite_version() AS v")$v
DBI::dbDisconnect(con)

band <- cut(abs(x), c(0, 1e-290, 1e-20, 1e20, 1e290, Inf), right = FALSE,
            labels = c("< 1e-290", "1e-290 to 1e-20", "1e-20 to 1e20", "1e20 to 1e290", ">= 1e290"))
wrong <- data.frame(band = band, sqlNumber = read$a != x, shortest = read$b != x, digits17 = read$c != x)
cat(sprintf("SQLite %s, %d numbers; literals SQLite reads as another double:\n", version, length(x)))
out <- aggregate(cbind(sqlNumber, shortest, digits17) ~ band, wrong, sum)
out$numbers <- as.vector(table(band))
print(out, row.names = FALSE)
cat(sprintf("short literals (fewer than 17 digits) from sqlNumber(): %.1f%%\n",
            100 * mean(nchar(forms$sqlNumber) < nchar(forms$digits17))))
