library(testthat)
library(zoroze)

test_check("zoroze")
