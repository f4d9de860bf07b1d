# Every plot's text goes through one helper that can trace it, so layout is
# checked as numbers on any device; the pictures themselves are vdiffr
# snapshots.

# Draws on a device of the given kind ("png", "pdf", or "small png" of 400 x
# 300 pixels) and returns the traced text boxes.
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

test_that("no text overlaps or leaves the page, for 0 to 8 long cues, on screen and in PDF", {
  d <- longTreeData()
  new <- longTreeData(300)
  for (k in 0:8) {
    tree <- longTree(d, k)
    for (device in c("png", "pdf")) {
      expectTidyText(tracedOn(device, function() plot(tree)), sprintf("%d cues, %s", k, device))
      expectTidyText(tracedOn(device, function() plot(tree, newdata = new)),
                     sprintf("%d cues with new data, %s", k, device))
    }
  }
  constant <- suppressWarnings(growTree(type ~ ., MASS::Pima.tr, goal = "acc", minExit = 200))
  expect_true(zoroze:::isConstantTree(cues(constant)))
  for (device in c("png", "pdf")) {
    expectTidyText(tracedOn(device, function() plot(constant, newdata = MASS::Pima.te)),
                   paste("constant tree,", device))
    expectTidyText(tracedOn(device, function() {
      plotCues(type ~ ., MASS::Pima.tr, newdata = MASS::Pima.te, top = 7)
    }), paste("cues,", device))
    expectTidyText(tracedOn(device, function() {
      plotCues(outcome ~ ., d, newdata = new, minExit = 3)
    }), paste("long cues,", device))
    expectTidyText(tracedOn(device, function() {
      plot(pimaFamily(), newdata = MASS::Pima.te, others = list(glm = c(sens = 0.6, spec = 0.9)))
    }), paste("family,", device))
  }
})

test_that("new cases without a positive one (sensitivity NA) are drawn, not an error", {
  noPositive <- MASS::Pima.te[MASS::Pima.te$type == "No", ]
  cases <- list(
    tree = function() plot(pimaTree(), newdata = noPositive),
    "tree, no new cases" = function() plot(pimaTree(), newdata = MASS::Pima.te[0, ]),
    cues = function() plotCues(type ~ ., MASS::Pima.tr, newdata = noPositive),
    "cues, no new cases" = function() plotCues(type ~ ., MASS::Pima.tr, newdata = noPositive[0, ]),
    family = function() plot(pimaFamily(), newdata = noPositive),
    "family, no new cases" = function() plot(pimaFamily(), newdata = noPositive[0, ]),
    "family of one" = function() plot(pimaFamily(1), newdata = noPositive)
  )
  for (what in names(cases)) {
    for (device in c("png", "pdf")) {
      boxes <- tracedOn(device, cases[[what]])
      expectTidyText(boxes, paste(what, device, sep = ", "))
      expect_true(any(grepl("NA", boxes$label, fixed = TRUE)), label = what)
    }
  }
})

test_that("text too long for its box even at the smallest size is cut, not spilt", {
  set.seed(4)
  n <- 400
  states <- c(state.name, paste(state.name, "County"))
  d <- data.frame(state = factor(sample(states, n, TRUE)), x = stats::runif(n))
  d$y <- as.integer(d$state) %% 2 == 1 | d$x > 0.95
  tree <- growTree(y ~ ., d, maxCues = 1, minExit = 1)
  condition <- zoroze:::cueCondition(cues(tree)[[1]])
  expect_gt(nchar(condition), 500)
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 400, height = 300)
  graphics::plot.new()
  # a box of several lines, of one line, and a key line whose figures end it
  boxes <- list(c(w = 0.27, h = 0.12), c(w = 0.27, h = 0.03), c(w = 0.4, h = 0.035))
  for (text in c(condition, paste0("1. ", condition, " (exit FALSE): bacc 0.86"))) {
    for (b in boxes) {
      f <- zoroze:::fitSize(text, b[["w"]], b[["h"]])
      e <- zoroze:::textExtent(f$text, f$cex)
      expect_lte(e[["h"]], b[["h"]])
      expect_lte(e[["w"]], b[["w"]])
      expect_match(f$text, "...", fixed = TRUE)
      # the end of the text is kept
      last <- sub(".*(\\.\\.\\.|\n)", "", f$text)
      expect_true(endsWith(text, last), label = f$text)
    }
  }
  grDevices::dev.off()
  unlink(file)
  # on a small device the key of plotCues() keeps its lines apart
  expectTidyText(tracedOn("small png", function() plotCues(y ~ ., d, minExit = 1)),
                 "cues with a long level set, small png")
})

test_that("the tree plot says what it shows", {
  d <- longTreeData()
  labels <- tracedOn("png", function() plot(longTree(d, 2)))$label
  # a 0/1 response reads as a positive class, not as "1 vs 0"
  expect_true("'outcome' (positive: 1): 240 cases, 93 positive" %in% labels)
  expect_true(any(grepl("1700000849.5", labels, fixed = TRUE)))
  expect_true(any(grepl("0.15000000000000002", labels, fixed = TRUE)))
  expect_true("1 square = 1 case" %in% labels)
  # the counts of every exit, and the default exit last
  tree <- longTree(d, 2)
  s <- summary(tree)$levels
  expect_true(sprintf("1\nhi %d fa %d", s$hi[1], s$fa[1]) %in% labels)
  expect_true(sprintf("0\ncr %d mi %d", s$cr[2], s$mi[2]) %in% labels)
  expect_true(sprintf("1\nhi %d fa %d", s$hi[3], s$fa[3]) %in% labels)
  expect_true("otherwise" %in% labels)
  # labels and the new cases' counts
  new <- longTreeData(300)
  scored <- summary(scoreTree(tree, new))$levels
  labels <- tracedOn("png", function() plot(tree, newdata = new, labels = c("well", "ill")))$label
  expect_true(sprintf("ill: hi %d fa %d\nnew: hi %d fa %d", s$hi[1], s$fa[1], scored$hi[1],
                      scored$fa[1]) %in% labels)
  expect_true(any(grepl("new data: 300 cases", labels, fixed = TRUE)))
  expect_true("positive (ill)" %in% labels)
  # trees of one class are one row: "always"
  for (tree in list(fftree(criterion(MASS::Pima.tr$type, name = "type")),
                    suppressWarnings(growTree(type ~ ., MASS::Pima.tr, goal = "acc", minExit = 200)))) {
    labels <- tracedOn("png", function() plot(tree))$label
    expect_true("always" %in% labels)
    expect_false("otherwise" %in% labels)
  }
  # only the strip
  labels <- tracedOn("png", function() plot(pimaTree(), what = "performance"))$label
  expect_true("sensitivity" %in% labels)
  expect_false("otherwise" %in% labels)
  # the reference mark is named by the classifier it stands for
  figures <- c(sens = 0.6, spec = 0.9)
  for (k in list(list(list(glm = figures), "black mark: glm (sens 0.60, spec 0.90, bacc 0.75)"),
                 list(list(`logistic model` = as.data.frame(as.list(figures))), "black mark: logistic model ("),
                 list(figures, "black mark: reference (sens 0.60"))) {
    labels <- tracedOn("png", function() plot(pimaTree(), what = "performance", reference = k[[1]]))$label
    expect_true(any(grepl(k[[2]], labels, fixed = TRUE)), info = k[[2]])
  }
})

test_that("icons stand for more cases each on large data, and the legend says how many", {
  set.seed(3)
  n <- 20000
  d <- data.frame(x = stats::runif(n))
  d$y <- stats::rbinom(n, 1, d$x)
  tree <- growTree(y ~ x, d, maxCues = 2)
  labels <- tracedOn("png", function() plot(tree))$label
  k <- as.numeric(sub("1 square = ([0-9,]+) cases", "\\1",
                      gsub(",", "", grep("^1 square", labels, value = TRUE))))
  expect_gt(k, 1)
  # the legend writes k in full, with thousands marked
  cases <- data.frame(k = c(1, 2, 5000, 1e5, 2e6, 5e7),
                      text = c("1 square = 1 case", "1 square = 2 cases",
                               "1 square = 5,000 cases", "1 square = 100,000 cases",
                               "1 square = 2,000,000 cases", "1 square = 50,000,000 cases"))
  for (i in seq_len(nrow(cases))) {
    expect_identical(zoroze:::squareText(cases$k[i]), cases$text[i])
  }
  # the largest exit fits its area at that scale
  s <- zoroze:::iconScale(15000, 1.3, 0.4)
  perRow <- floor(1.3 / s$side)
  expect_lte(ceiling(ceiling(15000 / s$k) / perRow) * s$side, 0.4 + 1e-9)
  expect_gte(s$side, 0.045)
})

test_that("after a ROC plot the coordinates are the ROC panel's, not the key's", {
  fam <- pimaFamily()
  best <- fam$stats[fam$best, ]
  cases <- list(
    family = list(draw = function() plot(fam, newdata = MASS::Pima.te),
                  label = as.character(fam$best), x = 1 - best$spec, y = best$sens,
                  key = "ringed: best tree"),
    cues = list(draw = function() plotCues(type ~ ., MASS::Pima.tr),
                label = "1", key = "dashed line: chance")
  )
  cues <- growTree(type ~ glu, MASS::Pima.tr, maxCues = 1)
  cases$cues$x <- 1 - summary(cues)$stats$spec
  cases$cues$y <- summary(cues)$stats$sens
  for (what in names(cases)) {
    case <- cases[[what]]
    for (device in c("png", "pdf")) {
      at <- NULL
      boxes <- tracedOn(device, function() {
        case$draw()
        at <<- list(usr = graphics::par("usr"), xpd = graphics::par("xpd"),
                    x = graphics::grconvertX(case$x, "user", "ndc"),
                    y = graphics::grconvertY(case$y, "user", "ndc"),
                    right = graphics::grconvertX(1, "user", "ndc"))
      })
      info <- paste(what, device)
      expect_equal(at$usr, c(0, 1, 0, 1), info = info)
      expect_false(at$xpd, info = info)
      # the point as the caller would draw it is where the plot drew it: its
      # label sits right beside it
      label <- boxes[boxes$label == case$label, ][1, ]
      gap <- max(label$x0 - at$x, at$x - label$x1, label$y0 - at$y, at$y - label$y1)
      expect_lt(gap, 0.03, label = info)
      # and the panel ends left of the key
      key <- boxes[boxes$label == case$key, ]
      expect_lt(at$right, key$x0, label = info)
    }
  }
})

test_that("a large family labels the best tree, the ends and a spread of the rest", {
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
  # the key writes the best tree as print() and growTree() write it
  fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 4)
  labels <- tracedOn("png", function() plot(fam))$label
  tree <- growTree(type ~ ., MASS::Pima.tr)
  expect_identical(capture.output(print(fam[[fam$best]]))[2:5], capture.output(print(tree))[2:5])
  for (line in sub("^  ([0-9]+\\. )?", "", capture.output(print(tree))[2:5])) {
    expect_true(line %in% labels, info = line)
  }
  # a small family labels and lists every tree, and needs no such note
  boxes <- tracedOn("png", function() plot(pimaFamily()))
  small <- length(pimaFamily()$trees)
  expect_setequal(as.integer(boxes$label[grepl("^[0-9]+$", boxes$label)]), seq_len(small))
  expect_false(any(grepl("unlabelled", boxes$label)))
  # labels are tried from both ends inwards, each tree once
  for (k in c(0, 1, 2, 3, 8, 33)) {
    order <- zoroze:::spreadOrder(k)
    expect_setequal(order, seq_len(k))
    expect_identical(anyDuplicated(order), 0L)
    if (k >= 2) expect_equal(order[1:2], c(1, k))
  }
  expect_equal(zoroze:::spreadOrder(9)[1:5], c(1, 9, 5, 3, 7))
})

test_that("plotCues() numbers every cue and the key explains each number", {
  table <- NULL
  boxes <- tracedOn("png", function() table <<- plotCues(type ~ ., MASS::Pima.tr, top = 3))
  n <- nrow(table)
  expect_setequal(as.integer(boxes$label[grepl("^[0-9]+$", boxes$label)]), seq_len(n))
  for (i in 1:3) {
    expect_true(any(startsWith(boxes$label, sprintf("%d. %s (exit", i, table$cue[i]))))
  }
  # the others with their test and exit too, without figures
  for (i in 4:n) {
    expect_true(sprintf("%d. %s (exit %s)", i, table$cue[i], table$exit[i]) %in% boxes$label, info = i)
  }
  # cues too close to number are counted in the key: 12 copies of one
  # variable give 12 cues on one point, with room beside it for fewer numbers
  set.seed(1)
  x <- stats::rnorm(300)
  d <- data.frame(y = stats::rbinom(300, 1, stats::plogis(2 * x)), z = stats::runif(300))
  for (i in 1:12) d[[paste0("x", i)]] <- x
  boxes <- tracedOn("png", function() table <<- plotCues(y ~ ., d))
  expectTidyText(boxes, "12 cues on one point")
  numbered <- sum(grepl("^[0-9]+$", boxes$label))
  expect_lt(numbered, nrow(table))
  expect_true(sprintf("%d more cues, too close to number: see the returned table",
                      nrow(table) - numbered) %in% boxes$label)
})

test_that("plotCues() returns every predictor's best cue, best first", {
  scratchDevice()
  d <- MASS::Pima.tr
  d$flat <- 1  # gives no cue
  cues <- plotCues(type ~ ., d, newdata = MASS::Pima.te, top = 3)
  expect_s3_class(cues, "data.frame")
  expect_setequal(cues$variable, setdiff(names(MASS::Pima.tr), "type"))
  expect_false(is.unsorted(rev(cues$bacc)))
  one <- growTree(type ~ glu, d, maxCues = 1)
  row <- cues[cues$variable == "glu", ]
  expect_identical(row$cue, zoroze:::cueCondition(cues(one)[[1]]))
  expect_equal(row$bacc, summary(one)$stats$bacc)
  expect_equal(row$bacc.new, summary(scoreTree(one, MASS::Pima.te))$stats$bacc)
  # ranked by the goal asked for; cost lowest first
  byCost <- plotCues(type ~ ., d, goal = "cost")
  expect_false(is.unsorted(byCost$cost))
  expect_false("sens.new" %in% names(byCost))
})

test_that("plot arguments are checked", {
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
  scratchDevice()
  for (case in cases) expect_error(case[[1]](), case[[2]])
  # no other classifiers, however given, draw as none; parts of 'what' may
  # be abbreviated or repeated
  for (none in list(NULL, list(), data.frame(sens = numeric(), spec = numeric()))) {
    expect_no_error(plot(pimaFamily(), others = none))
  }
  expect_no_error(plot(tree, what = c("perf", "tree", "tree")))
})

test_that("new data without cases of a class is drawn, its missing rates left out", {
  scratchDevice()
  te <- MASS::Pima.te
  for (new in list(te[0, ], te[te$type == "No", ])) {
    expect_no_error(plot(pimaFamily(), newdata = new))
    shown <- expect_no_error(plotCues(type ~ glu + age, MASS::Pima.tr, newdata = new))
    expect_true(all(is.na(shown$sens.new)))
  }
})

test_that("a cex given as a 1 x 1 matrix draws without warnings", {
  scratchDevice()
  expect_no_warning(plot(pimaTree(), cex = matrix(0.9)))
  expect_no_warning(plot(pimaFamily(), cex = matrix(0.9)))
  expect_no_warning(plotCues(type ~ glu + age, MASS::Pima.tr, cex = matrix(0.9)))
})

test_that("plots look as they did", {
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
    constant <- suppressWarnings(growTree(type ~ ., MASS::Pima.tr, goal = "acc", minExit = 200))
    plot(constant, newdata = MASS::Pima.te)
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
  vdiffr::expect_doppelganger("family with new data and others", function() {
    plot(pimaFamily(), newdata = MASS::Pima.te,
         others = data.frame(model = c("glm", "rpart"), sens = c(0.6, 0.7), spec = c(0.9, 0.8)))
  })
})

test_that("class colours differ in lightness and greyscale gives greys", {
  lightness <- function(col) {
    rgb <- grDevices::col2rgb(col) / 255
    0.299 * rgb[1, ] + 0.587 * rgb[2, ] + 0.114 * rgb[3, ]
  }
  for (col in list(NULL, c("red", "darkblue"), grDevices::hcl.colors)) {
    default <- zoroze:::classColours(col)
    expect_length(default, 2)
    grey <- zoroze:::classColours(col, greyscale = TRUE)
    rgb <- grDevices::col2rgb(grey)
    expect_true(all(rgb[1, ] == rgb[2, ] & rgb[2, ] == rgb[3, ]))
  }
  expect_gt(abs(diff(lightness(zoroze:::classColours()))), 0.2)
  expect_gt(abs(diff(lightness(zoroze:::classColours(greyscale = TRUE)))), 0.2)
})
