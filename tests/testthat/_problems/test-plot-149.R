# Extracted from test-plot.R:149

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
d <- longTreeData()
labels <- tracedOn("png", function() plot(longTree(d, 2)))$label
expect_true("'outcome' (positive: 1): 240 cases, 93 positive" %in% labels)
expect_true(any(grepl("1700000849.5", labels, fixed = TRUE)))
expect_true(any(grepl("0.15000000000000002", labels, fixed = TRUE)))
expect_true("1 square = 1 case" %in% labels)
tree <- longTree(d, 2)
s <- summary(tree)$levels
expect_true(sprintf("1\nhi %d fa %d", s$hi[1], s$fa[1]) %in% labels)
expect_true(sprintf("0\ncr %d mi %d", s$cr[2], s$mi[2]) %in% labels)
expect_true(sprintf("1\nhi %d fa %d", s$hi[3], s$fa[3]) %in% labels)
expect_true("otherwise" %in% labels)
new <- longTreeData(300)
scored <- summary(scoreTree(tree, new))$levels
labels <- tracedOn("png", function() plot(tree, newdata = new, labels = c("well", "ill")))$label
expect_true(sprintf("ill: hi %d fa %d\nnew: hi %d fa %d", s$hi[1], s$fa[1], scored$hi[1],
                      scored$fa[1]) %in% labels)
expect_true(any(grepl("new data: 300 cases", labels, fixed = TRUE)))
expect_true("positive (ill)" %in% labels)
for (tree in list(fftree(criterion(MASS::Pima.tr$type, name = "type")),
                    growTree(type ~ ., MASS::Pima.tr, goal = "acc", minExit = 200))) {
    labels <- tracedOn("png", function() plot(tree))$label
    expect_true("always" %in% labels)
    expect_false("otherwise" %in% labels)
  }
labels <- tracedOn("png", function() plot(pimaTree(), what = "performance"))$label
expect_true("sensitivity" %in% labels)
expect_false("otherwise" %in% labels)
figures <- c(sens = 0.6, spec = 0.9)
for (k in list(list(list(glm = figures), "black mark: glm (sens 0.60, spec 0.90, bacc 0.75)"),
                 list(list(`logistic model` = as.data.frame(as.list(figures))), "black mark: logistic model ("),
                 list(figures, "black mark: reference (sens 0.60"))) {
    labels <- tracedOn("png", function() plot(pimaTree(), what = "performance", reference = k[[1]]))$label
    expect_true(any(grepl(k[[2]], labels, fixed = TRUE)), info = k[[2]])
  }
