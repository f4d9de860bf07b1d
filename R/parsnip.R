#' @include grow.R
NULL

# The parsnip model fft_tree and its engine "zoroze": growTree() through
# parsnip's formula interface, predictions of class and probability. The
# model is registered with parsnip when parsnip is loaded
# (registerExtensions() in tidiers.R), so zoroze does not depend on it.

#' A fast-and-frugal tree as a parsnip model
#'
#' `fft_tree()` specifies a fast-and-frugal tree for the tidymodels: fitted
#' with the engine `"zoroze"` by [growTree()], it works in a workflow, with
#' resampling and with `tune::tune_grid()`. The main arguments map to those
#' of [growTree()]: `max_cues` to `maxCues` (tuned with `dials::tree_depth()`),
#' `min_exit` to `minExit` (`dials::min_n()`) and `goal` to `goal`
#' ([fft_goal()]); other arguments of [growTree()] (`algorithm`, `positive`,
#' `cost`, ...) are engine arguments of `parsnip::set_engine()`. The model is
#' for classification only, with the engine `"zoroze"` only; the predictions
#' are those of [predict()][predict.fftree] with `type = "class"` and `type =
#' "prob"`. Case weights are not passed on. Needs the package parsnip (and,
#' to tune, tune and dials).
#'
#' The tree's positive class is by default the response's second level,
#' whereas yardstick takes the first level as the event: give yardstick's
#' metrics `event_level = "second"` for sensitivity and specificity in the
#' tree's sense. The engine's fit function is `fft_tree_fit()`: parsnip
#' hands it the response as `..y` when the data come as `x` and `y` (in a
#' workflow, or with `parsnip::fit_xy()`), and it grows the tree on the
#' response's own name, which parsnip keeps (a `y` given as a plain vector
#' has none, and stays `..y`).
#'
#' @param mode `"classification"`, the only mode.
#' @param max_cues The largest number of cues (`maxCues`).
#' @param min_exit The fewest training cases every exit must take (`minExit`).
#' @param goal What the cues maximise (`goal`): `"bacc"`, `"acc"`, `"wacc"`,
#'   `"cost"` or `"dprime"`.
#' @param object An `fft_tree` model, as `fft_tree()` makes it.
#' @param parameters A one-row data frame or list of new main arguments.
#' @param fresh Whether to replace the arguments rather than update them.
#' @param formula,data For `fft_tree_fit()`: as for [growTree()].
#' @param ... For `update()`: engine arguments to update; for
#'   `fft_tree_fit()`: the arguments of [growTree()].
#' @return A `parsnip` model of class `fft_tree`, not yet fitted.
#' @examples
#' if (requireNamespace("parsnip", quietly = TRUE)) {
#'   spec <- fft_tree(max_cues = 3)
#'   fit <- parsnip::fit(spec, type ~ ., data = MASS::Pima.tr)
#'   head(predict(fit, MASS::Pima.te, type = "prob"))
#' }
#' @export
fft_tree <- function(mode = "classification", max_cues = NULL, min_exit = NULL, goal = NULL) {
  needParsnip("fft_tree")
  if (!identical(mode, "classification")) {
    stop("fft_tree() has one mode: \"classification\"", call. = FALSE)
  }
  registerFftTree()
  args <- list(max_cues = rlang::enquo(max_cues), min_exit = rlang::enquo(min_exit),
               goal = rlang::enquo(goal))
  parsnip::new_model_spec("fft_tree", args = args, eng_args = NULL, mode = mode,
                          user_specified_mode = !missing(mode), method = NULL,
                          engine = "zoroze", user_specified_engine = FALSE)
}

#' @rdname fft_tree
#' @export
fft_tree_fit <- function(formula, data, ...) {
  name <- parsnipResponseName(formula, data, parent.frame())
  if (!is.null(name)) {
    names(data)[names(data) == "..y"] <- name
    formula[[2L]] <- as.name(name)
    # model.frame() of the tree reads these data, under the same name
    environment(formula) <- environment()
  }
  growTree(formula, data, ...)
}

# The name parsnip knows for the response it calls `..y` (its `y_var`, in
# the environment it fits in), or NULL when there is none to restore.
parsnipResponseName <- function(formula, data, env) {
  if (!is.data.frame(data) || !identical(formula[[2L]], as.name("..y"))) return(NULL)
  while (!identical(env, emptyenv()) && !identical(env, globalenv())) {
    if (exists("y_var", envir = env, inherits = FALSE) || exists("y", envir = env, inherits = FALSE)) break
    env <- parent.env(env)
  }
  if (identical(env, emptyenv()) || identical(env, globalenv())) return(NULL)
  name <- get0("y_var", envir = env, inherits = FALSE)
  y <- get0("y", envir = env, inherits = FALSE)
  if (is.null(name) && is.data.frame(y)) name <- names(y)
  ok <- is.character(name) && length(name) == 1L && !is.na(name) && nzchar(name) &&
    !name %in% names(data)
  if (ok) name else NULL
}

#' @rdname fft_tree
#' @export
update.fft_tree <- function(object, parameters = NULL, max_cues = NULL, min_exit = NULL,
                            goal = NULL, fresh = FALSE, ...) {
  needParsnip("update")
  args <- list(max_cues = rlang::enquo(max_cues), min_exit = rlang::enquo(min_exit),
               goal = rlang::enquo(goal))
  parsnip::update_spec(object = object, parameters = parameters, args_enquo_list = args,
                       fresh = fresh, cls = "fft_tree", ...)
}

#' The goal of a fast-and-frugal tree as a tuning parameter
#'
#' A qualitative `dials` parameter for the `goal` of [fft_tree()].
#'
#' @param values The goals to try.
#' @return A `dials` parameter.
#' @examples
#' if (requireNamespace("dials", quietly = TRUE)) fft_goal()
#' @export
fft_goal <- function(values = c("bacc", "acc", "wacc", "cost", "dprime")) {
  if (!requireNamespace("dials", quietly = TRUE)) {
    stop("fft_goal() needs the package dials: install it first", call. = FALSE)
  }
  dials::new_qual_param("character", values = values, label = c(goal = "Goal"))
}

needParsnip <- function(fun) {
  if (!requireNamespace("parsnip", quietly = TRUE)) {
    stop(sprintf("%s() needs the package parsnip: install it first", fun), call. = FALSE)
  }
}

# Defines fft_tree and its engine in parsnip's model environment, once: a
# second call (parsnip loaded again, or fft_tree() called) finds it there.
registerFftTree <- function() {
  models <- parsnip::get_model_env()$models
  if ("fft_tree" %in% models) return(invisible(FALSE))
  parsnip::set_new_model("fft_tree")
  parsnip::set_model_mode("fft_tree", "classification")
  parsnip::set_model_engine("fft_tree", mode = "classification", eng = "zoroze")
  parsnip::set_dependency("fft_tree", eng = "zoroze", pkg = "zoroze",
                          mode = "classification")
  arguments <- list(
    c(parsnip = "max_cues", original = "maxCues", pkg = "dials", fun = "tree_depth"),
    c(parsnip = "min_exit", original = "minExit", pkg = "dials", fun = "min_n"),
    c(parsnip = "goal", original = "goal", pkg = "zoroze", fun = "fft_goal")
  )
  for (a in arguments) {
    parsnip::set_model_arg(model = "fft_tree", eng = "zoroze", parsnip = a[["parsnip"]],
                           original = a[["original"]],
                           func = list(pkg = a[["pkg"]], fun = a[["fun"]]),
                           has_submodel = FALSE)
  }
  parsnip::set_fit(
    model = "fft_tree", eng = "zoroze", mode = "classification",
    value = list(interface = "formula", protect = c("formula", "data"),
                 func = c(pkg = "zoroze", fun = "fft_tree_fit"), defaults = list())
  )
  parsnip::set_encoding(
    model = "fft_tree", eng = "zoroze", mode = "classification",
    options = list(predictor_indicators = "none", compute_intercept = FALSE,
                   remove_intercept = FALSE, allow_sparse_x = FALSE)
  )
  parsnip::set_pred(
    model = "fft_tree", eng = "zoroze", mode = "classification", type = "class",
    value = list(pre = NULL, post = NULL, func = c(fun = "predict"),
                 args = list(object = quote(object$fit), newdata = quote(new_data),
                             type = "class"))
  )
  parsnip::set_pred(
    model = "fft_tree", eng = "zoroze", mode = "classification", type = "prob",
    value = list(pre = NULL, post = probabilityFrame, func = c(fun = "predict"),
                 args = list(object = quote(object$fit), newdata = quote(new_data),
                             type = "prob"))
  )
  invisible(TRUE)
}

# predict(type = "prob") as the data frame parsnip expects: a column per
# level, named by it (parsnip prefixes ".pred_"), without row names.
probabilityFrame <- function(x, object) {
  out <- as.data.frame(unclass(x), optional = TRUE)
  rownames(out) <- NULL
  out
}
