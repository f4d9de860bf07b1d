# Extracted from test-plot.R:266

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
table <- NULL
boxes <- tracedOn("png", function() table <<- plotCues(type ~ ., MASS::Pima.tr, top = 3))
n <- nrow(table)
expect_setequal(as.integer(boxes$label[grepl("^[0-9]+$", boxes$label)]), seq_len(n))
for (i in 1:3) {
    expect_true(any(startsWith(boxes$label, sprintf("%d. %s (exit", i, table$cue[i]))))
  }
for (i in 4:n) {
    expect_true(sprintf("%d. %s (exit %s)", i, table$cue[i], table$exit[i]) %in% boxes$label, info = i)
  }
