# Extracted from test-plot.R:401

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
skip_if_not_installed("vdiffr")
d <- longTreeData()
vdiffr::expect_doppelganger("small tree", function() plot(pimaTree()))
vdiffr::expect_doppelganger("small tree with new data",
                              function() plot(pimaTree(), newdata = MASS::Pima.te))
vdiffr::expect_doppelganger("8 long cues", function() plot(longTree(d)))
vdiffr::expect_doppelganger("8 long cues with new data",
                              function() plot(longTree(d), newdata = longTreeData(300)))
vdiffr::expect_doppelganger("no cue", function() {
    plot(fftree(criterion(MASS::Pima.tr$type, name = "type")))
  })
vdiffr::expect_doppelganger("constant tree with new data", function() {
    plot(growTree(type ~ ., MASS::Pima.tr, goal = "acc", minExit = 200), newdata = MASS::Pima.te)
  })
vdiffr::expect_doppelganger("greyscale with reference", function() {
    tree <- pimaTree(2)
    plot(tree, greyscale = TRUE, labels = c("healthy", "diabetes"),
         reference = classStats(MASS::Pima.tr$type, predict(tree)))
  })
vdiffr::expect_doppelganger("cues with new data", function() {
    plotCues(type ~ ., MASS::Pima.tr, newdata = MASS::Pima.te, top = 7)
  })
vdiffr::expect_doppelganger("family of one tree", function() plot(pimaFamily(1)))
vdiffr::expect_doppelganger("family of 40 trees with new data", function() {
    plot(tradeoffFamily(40), newdata = MASS::Pima.te)
  })
vdiffr::expect_doppelganger("every cue numbered", function() {
    plotCues(type ~ ., MASS::Pima.tr, newdata = MASS::Pima.te)
  })
