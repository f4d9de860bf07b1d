# The parsnip model fft_tree with its engine "zoroze", in workflows,
# resampling and tuning.

skip_if_not_installed("parsnip")
skip_if_not_installed("rlang")

test_that("a fitted fft_tree is the tree growTree() grows, and predicts as it does", {
  d <- MASS::Pima.tr
  nd <- MASS::Pima.te
  cases <- list(
    list(spec = fft_tree(), args = list()),
    list(spec = fft_tree(max_cues = 2, min_exit = 10, goal = "acc"),
         args = list(maxCues = 2, minExit = 10, goal = "acc")),
    # engine arguments reach growTree() too
    list(spec = parsnip::set_engine(fft_tree(max_cues = 3), "zoroze", algorithm = "static"),
         args = list(maxCues = 3, algorithm = "static"))
  )
  for (case in cases) {
    fit <- parsnip::fit(case$spec, type ~ ., data = d)
    direct <- do.call(growTree, c(list(type ~ ., d), case$args))
    tree <- parsnip::extract_fit_engine(fit)
    expect_identical(describeTree(tree), describeTree(direct))
    cls <- predict(fit, nd)
    expect_identical(names(cls), ".pred_class")
    expect_identical(cls$.pred_class, unname(predict(direct, nd)))
    prob <- predict(fit, nd, type = "prob")
    expect_identical(names(prob), c(".pred_No", ".pred_Yes"))
    expect_identical(unname(as.matrix(prob)), unname(predict(direct, nd, type = "prob")))
  }
})

test_that("a tree fitted from x and y keeps the response's own name", {
  skip_if_not_installed("workflows")
  d <- MASS::Pima.tr
  spec <- fft_tree(max_cues = 3)
  direct <- growTree(type ~ ., d, maxCues = 3)
  wf <- workflows::add_formula(workflows::add_model(workflows::workflow(), spec), type ~ .)
  fits <- list(
    workflow = workflows::extract_fit_engine(parsnip::fit(wf, d)),
    fit_xy = parsnip::extract_fit_engine(parsnip::fit_xy(spec, x = d[-8], y = d["type"]))
  )
  for (way in names(fits)) {
    tree <- fits[[way]]
    expect_identical(tree@criterion@name, "type", info = way)
    expect_output(print(tree), "tree for 'type'", info = way)
    expect_identical(describeTree(tree), describeTree(direct), info = way)
    expect_identical(names(model.frame(tree))[1], "type", info = way)
    expect_identical(summary(scoreTree(tree, MASS::Pima.te))$stats,
                     summary(scoreTree(direct, MASS::Pima.te))$stats, info = way)
  }
  # a plain vector y has no name to keep
  plain <- parsnip::fit_xy(spec, x = d[-8], y = d$type)
  expect_identical(describeTree(parsnip::extract_fit_engine(plain)), describeTree(direct))
})

test_that("fft_tree() refuses a mode other than classification", {
  expect_error(fft_tree(mode = "regression"), "one mode: \"classification\"", fixed = TRUE)
})

test_that("update() changes the main arguments", {
  spec <- update(fft_tree(max_cues = 3), max_cues = 2, goal = "dprime")
  expect_identical(rlang::eval_tidy(spec$args$max_cues), 2)
  expect_identical(rlang::eval_tidy(spec$args$goal), "dprime")
  spec <- update(fft_tree(max_cues = 3), parameters = data.frame(min_exit = 8L))
  expect_identical(rlang::eval_tidy(spec$args$min_exit), 8L)
  expect_identical(rlang::eval_tidy(spec$args$max_cues), 3)
})

test_that("tune_grid() over max_cues agrees with the same folds grown directly", {
  for (pkg in c("workflows", "tune", "rsample", "yardstick", "dials")) skip_if_not_installed(pkg)
  set.seed(1)
  folds <- rsample::vfold_cv(MASS::Pima.tr, v = 5)
  wf <- workflows::add_formula(
    workflows::add_model(workflows::workflow(), fft_tree(max_cues = tune::tune())),
    type ~ .
  )
  res <- tune::tune_grid(wf, resamples = folds, grid = data.frame(max_cues = 1:3),
                         metrics = yardstick::metric_set(yardstick::accuracy))
  metrics <- tune::collect_metrics(res)
  metrics <- metrics[order(metrics$max_cues), ]
  byHand <- vapply(1:3, function(m) {
    mean(vapply(folds$splits, function(split) {
      tree <- growTree(type ~ ., rsample::analysis(split), maxCues = m)
      held <- rsample::assessment(split)
      mean(predict(tree, held) == held$type)
    }, 0))
  }, 0)
  expect_identical(metrics$max_cues, 1:3)
  expect_equal(metrics$mean, byHand, tolerance = 1e-12)
  # the three parameters are tunable, with their dials
  params <- tune::tunable(fft_tree())
  expect_identical(params$name, c("max_cues", "min_exit", "goal"))
  expect_identical(vapply(params$call_info, function(i) i$fun, ""),
                   c("tree_depth", "min_n", "fft_goal"))
  # a finalized workflow fits the tree of the chosen number of cues
  best <- tune::select_best(res, metric = "accuracy")
  fitted <- parsnip::fit(tune::finalize_workflow(wf, best), MASS::Pima.tr)
  expect_identical(describeTree(workflows::extract_fit_engine(fitted)),
                   describeTree(growTree(type ~ ., MASS::Pima.tr, maxCues = best$max_cues)))
})

test_that("the goal tunes over its qualitative values", {
  for (pkg in c("workflows", "tune", "rsample", "yardstick", "dials")) skip_if_not_installed(pkg)
  expect_identical(fft_goal(c("acc", "bacc"))$values, c("acc", "bacc"))
  set.seed(2)
  folds <- rsample::vfold_cv(MASS::Pima.tr, v = 3)
  wf <- workflows::add_formula(
    workflows::add_model(workflows::workflow(), fft_tree(max_cues = 2, goal = tune::tune())),
    type ~ .
  )
  res <- tune::tune_grid(wf, resamples = folds, grid = data.frame(goal = c("acc", "bacc")),
                         metrics = yardstick::metric_set(yardstick::accuracy))
  metrics <- tune::collect_metrics(res)
  byHand <- vapply(metrics$goal, function(g) {
    mean(vapply(folds$splits, function(split) {
      tree <- growTree(type ~ ., rsample::analysis(split), maxCues = 2, goal = g)
      held <- rsample::assessment(split)
      mean(predict(tree, held) == held$type)
    }, 0))
  }, 0)
  expect_equal(metrics$mean, unname(byHand), tolerance = 1e-12)
})

test_that("the model is registered once, whenever parsnip loads", {
  skip_if_not_installed("callr")
  for (parsnipFirst in c(TRUE, FALSE)) {
    out <- callr::r(function(lib, parsnipFirst) {
      .libPaths(lib)
      if (parsnipFirst) loadNamespace("parsnip")
      loadNamespace("zoroze")
      if (!parsnipFirst) loadNamespace("parsnip")
      models <- parsnip::get_model_env()$models
      # a second registration is a no-op
      zoroze:::registerFftTree()
      c(sum(models == "fft_tree"), sum(parsnip::get_model_env()$models == "fft_tree"),
        nrow(parsnip::get_model_env()$fft_tree_fit))
    }, args = list(lib = .libPaths(), parsnipFirst = parsnipFirst))
    expect_identical(out, c(1L, 1L, 1L), label = if (parsnipFirst) "parsnip first" else "zoroze first")
  }
})
