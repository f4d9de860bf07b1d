# Extracted from test-plot.R:237

# setup ------------------------------------------------------------------------
library(testthat)
test_env <- simulate_test_env(package = "zoroze", path = "..")
attach(test_env, warn.conflicts = FALSE)

# prequel ----------------------------------------------------------------------
tracedOn <- function(device, draw) {
  file <- tempfile(fileext = if (device == "pdf") ".pdf" else ".png")
  if (device == "pdf") grDevices::pdf(file, width = 7, height = 5) else
    if (device == "small png") grDevices::png(file, width = 400, height = 300) else
      grDevices::png(file, width = 800, height = 600)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  zoroze:::traceText(draw())
}
expectTidyText <- function(boxes, what) {
  overlaps <- zoroze:::textOverlaps(boxes)
  expect_identical(length(overlaps), 0L,
                   label = sprintf("%s: overlapping texts (%s)", what,
                                   paste(vapply(overlaps, paste, "", collapse = " | "),
                                         collapse = "; ")))
  outside <- boxes$label[boxes$x0 < 0 | boxes$x1 > 1 | boxes$y0 < 0 | boxes$y1 > 1]
  expect_identical(outside, character(), label = sprintf("%s: texts off the page", what))
}

# test -------------------------------------------------------------------------
fam <- tradeoffFamily(40)
n <- length(fam$trees)
for (device in c("png", "pdf", "small png")) {
    boxes <- tracedOn(device, function() plot(fam, newdata = MASS::Pima.te))
    expectTidyText(boxes, paste("family of", n, device))
    numbers <- as.integer(boxes$label[grepl("^[0-9]+$", boxes$label)])
    expect_true(all(c(1L, n, fam$best) %in% numbers), label = device)
    expect_lt(length(numbers), n)
    # the key lists the labelled trees and says what the other points are
    listed <- as.integer(sub("\\..*", "", grep("^[0-9]+\\. sens", boxes$label, value = TRUE)))
    expect_setequal(listed, numbers)
    expect_true(sprintf("unlabelled: the other %d trees, numbered in order along the line",
                        n - length(numbers)) %in% boxes$label, label = device)
  }
fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 4)
labels <- tracedOn("png", function() plot(fam))$label
tree <- growTree(type ~ ., MASS::Pima.tr)
expect_identical(capture.output(print(fam[[fam$best]]))[2:5], capture.output(print(tree))[2:5])
