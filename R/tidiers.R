#' @include summary.R tree-table.R methods.R
NULL

# broom's tidy(), glance() and augment() for trees and families. The
# generics live in the package generics (broom re-exports them); zoroze
# does not import it, so the methods are registered with it when it is
# loaded, as are the parsnip model and the partykit method, by
# registerExtensions(), which .onLoad() calls.

#' Tidy a fast-and-frugal tree: broom's tidy(), glance() and augment()
#'
#' Methods for the generics of the package generics (re-exported by broom),
#' registered when that package is loaded; zoroze does not depend on it.
#'
#' * `tidy()`: one row per cue, in exit order: `level`, `variable`, `test`,
#'   `threshold`, `levels`, `missing`, `exit`, `cases`, `hi`, `fa`, `mi`, `cr`, as
#'   [as.data.frame()][as.data.frame.fftree] gives them; a tree with case
#'   weights also has the weighted `w.cases`, `w.hi`, `w.fa`, `w.mi` and
#'   `w.cr` of [summary()][summary.fftree]. A tree without a real cue has no
#'   row. For a family, one row per tree: its statistics table.
#' * `glance()`: one row: `n` (the known cases the statistics count),
#'   `sens`, `spec`, `bacc`, `acc`, `mcu` (weighted when the tree has
#'   weights, as in [summary()][summary.fftree]), `goal` and `algorithm` (how
#'   it was grown), `cues` (the number of real cues) and `nobs` (as
#'   [nobs()][fftree-methods]). For a family: the number of trees, the best
#'   one, the goal and that tree's figures.
#' * `augment()`: the data with the columns `.pred_class` (as `predict(x,
#'   newdata)`) and one `.pred_<level>` per class (as `predict(x, newdata,
#'   type = "prob")`, in the order of the levels). Without `newdata`, the
#'   training model frame, rebuilt as [model.frame()][fftree-methods] does
#'   (the data named in the growing call must still be there).
#'
#' The results are tibbles when the package tibble is installed, else data
#' frames.
#'
#' @param x An `fftree` (or, for `tidy()` and `glance()`, an `fftrees`
#'   family).
#' @param newdata For `augment()`: a data frame with the tree's variables;
#'   `NULL` for the training data.
#' @param ... Unused; an argument given here is an error that names it.
#' @return A tibble or data frame, see above.
#' @examples
#' if (requireNamespace("broom", quietly = TRUE)) {
#'   tree <- growTree(type ~ ., MASS::Pima.tr)
#'   broom::tidy(tree)
#'   broom::glance(tree)
#'   head(broom::augment(tree, newdata = MASS::Pima.te))
#' }
#' @name fftree-tidiers
NULL

#' @rdname fftree-tidiers
tidy.fftree <- function(x, ...) {
  checkDots(..., fun = "tidy")
  out <- as.data.frame.fftree(x)
  if (hasWeights(x) && nrow(out)) {
    levels <- summary.fftree(x)$levels
    weighted <- c("w.cases", "w.hi", "w.fa", "w.mi", "w.cr")
    out[weighted] <- levels[seq_len(nrow(out)), weighted, drop = FALSE]
  }
  asTibble(out)
}

#' @rdname fftree-tidiers
glance.fftree <- function(x, ...) {
  checkDots(..., fun = "glance")
  checkStatsOfCues(x)
  asTibble(glanceRow(x))
}

#' @rdname fftree-tidiers
augment.fftree <- function(x, newdata = NULL, ...) {
  checkDots(..., fun = "augment")
  if (is.null(newdata)) {
    # the model frame's rows are the training cases, whose exits the tree holds
    data <- model.frame.fftree(x)
    classes <- predict.fftree(x)
    probs <- predict.fftree(x, type = "prob")
    # less the NA that na.exclude pads the predictions with
    padded <- treeNaAction(x)
    if (inherits(padded, "exclude")) {
      classes <- classes[-padded]
      probs <- probs[-padded, , drop = FALSE]
    }
  } else {
    data <- newdata
    classes <- predict.fftree(x, data)
    probs <- predict.fftree(x, data, type = "prob")
  }
  out <- as.data.frame(data, stringsAsFactors = FALSE, optional = TRUE)
  out$.pred_class <- unname(classes)
  for (level in colnames(probs)) out[[paste0(".pred_", level)]] <- unname(probs[, level])
  asTibble(out)
}

#' @rdname fftree-tidiers
tidy.fftrees <- function(x, ...) {
  checkDots(..., fun = "tidy")
  asTibble(x$stats)
}

#' @rdname fftree-tidiers
glance.fftrees <- function(x, ...) {
  checkDots(..., fun = "glance")
  best <- x$best
  row <- glanceRow(x[[best]])
  asTibble(cbind(data.frame(trees = length(x), best = best), row))
}

# The one row of glance(): the tree's figures and how it was grown.
glanceRow <- function(tree) {
  s <- weightedStatistics(tree)
  cues <- tree@vostcues
  data.frame(n = s$n, sens = s$sens, spec = s$spec, bacc = s$bacc, acc = s$acc, mcu = s$mcu,
             goal = tree@goal, algorithm = tree@algorithm,
             cues = if (isConstantTree(cues)) 0L else length(cues),
             nobs = nobs.fftree(tree), stringsAsFactors = FALSE)
}

# A data frame as a tibble where tibble is installed; the row names, which
# a tibble drops, are dropped in either case.
asTibble <- function(df) {
  rownames(df) <- NULL
  if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble(df) else df
}

# Registers `method` (by default the function `generic.class` of this
# package) for the S3 generic "pkg::generic": now when pkg is loaded, and
# each time it is loaded later, so that pkg need not be a dependency.
registerS3 <- function(generic, class, method = NULL) {
  parts <- strsplit(generic, "::", fixed = TRUE)[[1L]]
  stopifnot(length(parts) == 2L)
  package <- parts[[1L]]
  name <- parts[[2L]]
  if (is.null(method)) method <- get(paste0(name, ".", class), envir = topenv())
  register <- function(...) {
    ns <- asNamespace(package)
    if (exists(name, envir = ns, inherits = FALSE)) {
      registerQuietly(registerS3method(name, class, method, envir = ns), package)
    }
  }
  setHook(packageEvent(package, "onLoad"), register)
  if (isNamespaceLoaded(package)) register()
  invisible()
}

# What zoroze adds to other packages when they are loaded: broom's tidiers,
# the parsnip model fft_tree and partykit's as.party(). Called by .onLoad().
registerExtensions <- function() {
  for (generic in c("tidy", "glance", "augment")) {
    registerS3(paste0("generics::", generic), "fftree")
  }
  registerS3("generics::tidy", "fftrees")
  registerS3("generics::glance", "fftrees")
  registerS3("partykit::as.party", "fftree")
  registerS3("partykit::predict_party", "fftparty")
  setHook(packageEvent("parsnip", "onLoad"), function(...) registerQuietly(registerFftTree(), "parsnip"))
  if (isNamespaceLoaded("parsnip")) registerQuietly(registerFftTree(), "parsnip")
  invisible()
}

# A registration that fails (another version of the package, with another
# interface) is a warning: it must not keep zoroze or that package from
# loading.
registerQuietly <- function(expr, package) {
  tryCatch(expr, error = function(e) {
    warning(sprintf("zoroze could not register its methods with %s: %s", package,
                    conditionMessage(e)), call. = FALSE)
  })
}
