# Extracted from test-plot.R:315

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
tree <- pimaTree()
cases <- list(
    list(function() plot(tree, what = "bogus"), "should be one of"),
    list(function() plot(tree, what = character()), "'what' must be"),
    list(function() plot(tree, what = c("tree", "bogus")), "not \"bogus\""),
    list(function() plot(tree, labels = "a"), "'labels' must be two strings"),
    list(function() plot(tree, greyscale = NA), "'greyscale' must be TRUE or FALSE"),
    list(function() plot(tree, cex = -1), "'cex' must be a positive number"),
    list(function() plot(tree, col = c("nocolour", "red")), "'col' must be two colours"),
    list(function() plot(tree, col = "red"), "'col' must be two colours"),
    list(function() plot(tree, main = 1), "'main' must be a single string"),
    list(function() plot(tree, reference = c(a = 1)), "'reference' must name its figures"),
    list(function() plot(tree, reference = c(sens = 2, spec = 0.5)), "between 0 and 1"),
    list(function() plot(tree, reference = list(c(sens = 0.5, spec = 0.5))),
         "'reference' as a list must name its classifier"),
    list(function() plot(tree, reference = list(glm = c(sens = 0.5))), "'reference\\$glm' must name its figures"),
    list(function() plot(tree, newdata = 1), "'newdata' must be a data frame"),
    list(function() plot(tree, newdata = MASS::Pima.te[-8]), "the response 'type' is not"),
    list(function() plotCues(type ~ ., MASS::Pima.tr, top = -1), "'top' must be"),
    list(function() plotCues(type ~ ., MASS::Pima.tr, goal = "x"), "should be one of"),
    list(function() plotCues(type ~ ., MASS::Pima.tr, goal = NA), "'goal' must be one of"),
    list(function() plotCues(type ~ ., MASS::Pima.tr, goal = "dprime"), "'goal' should be one of"),
    list(function() plotCues(type ~ ., list()), "'data' must be a data frame"),
    list(function() plotCues(type ~ ., MASS::Pima.tr, newdata = 1), "'newdata' must be"),
    list(function() plot(structure(list(trees = list()), class = "fftrees")),
         "'x' must be a family of trees"),
    list(function() plot(pimaFamily(), others = list(c(sens = 0.5, spec = 0.5))),
         "'others' must be a named list"),
    list(function() plot(pimaFamily(), others = list(glm = c(sens = 0.5))),
         "'others\\$glm' must name its figures"),
    list(function() plot(tree, what = ""), "'what' should be one of .*not \"\""),
    list(function() plot(tree, what = c("tree", "bars")), "'what' should be one of .*\"bars\""),
    list(function() plot(tree, reference = c(sens = "0.5", spec = "0.5")),
         "'reference': 'sens' must be a single number"),
    list(function() plot(tree, reference = c(sens = 0.5, spec = 0.5, bacc = 2)),
         "'reference': bacc must be a number between 0 and 1"),
    list(function() plot(tree, reference = c(sens = 0.5, spec = 0.5, mcu = -1)),
         "'reference': mcu must be a number of at least 0"),
    list(function() {
      plot(pimaFamily(), others = data.frame(model = c(NA, "b"), sens = 0.5, spec = 0.5))
    }, "'others' must be a named list"),
    list(function() plotCues(type ~ ., MASS::Pima.tr, maxCues = 2), "'maxCues' cannot be set")
  )
