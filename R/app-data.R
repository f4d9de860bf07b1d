# The cases of the app (fftApp()): reading a file, the column types and
# changing them, the data sets that ship with R, and the checks of a chosen
# criterion and predictors. Plain functions, so that tests call them
# without a browser; each stops with a message meant for the page.

# The largest file the app reads, in bytes: fftApp(maxUpload = ) or the
# option zoroze.app.maxUpload, 50 MB by default.
appMaxUpload <- function(maxUpload = getOption("zoroze.app.maxUpload", 50 * 1024^2)) {
  if (!is.numeric(maxUpload) || length(maxUpload) != 1L || is.na(maxUpload) || maxUpload <= 0) {
    stop("'maxUpload' must be a positive number of bytes", call. = FALSE)
  }
  maxUpload
}

# "12.5 MB" for a number of bytes.
appBytes <- function(n) {
  units <- c("bytes", "kB", "MB", "GB")
  i <- max(1L, min(length(units), floor(log(max(n, 1), 1024)) + 1L))
  if (i == 1L) sprintf("%d bytes", as.integer(n)) else sprintf("%.3g %s", n / 1024^(i - 1L), units[i])
}

# The data sets of R the app offers: name, label and a function giving the
# cases.
appDatasets <- function() {
  list(
    "MASS::Pima.tr" = list(label = "Pima Indians diabetes, training cases (MASS::Pima.tr)",
                           get = function() MASS::Pima.tr, available = function() hasPackage("MASS")),
    "MASS::Pima.te" = list(label = "Pima Indians diabetes, test cases (MASS::Pima.te)",
                           get = function() MASS::Pima.te, available = function() hasPackage("MASS")),
    "MASS::biopsy" = list(label = "Breast biopsies (MASS::biopsy)",
                          get = function() {
                            d <- MASS::biopsy
                            d$ID <- NULL
                            d
                          }, available = function() hasPackage("MASS")),
    "datasets::infert" = list(label = "Infertility after abortion (datasets::infert)",
                              get = function() datasets::infert, available = function() TRUE),
    "datasets::mtcars" = list(label = "Motor cars (datasets::mtcars)",
                              get = function() datasets::mtcars, available = function() TRUE)
  )
}

hasPackage <- function(p) requireNamespace(p, quietly = TRUE)

# The cases of a data set of appDatasets(), by name.
appDataset <- function(name) {
  sets <- appDatasets()
  if (!is.character(name) || length(name) != 1L || !name %in% names(sets)) {
    stop("there is no data set of that name", call. = FALSE)
  }
  if (!sets[[name]]$available()) {
    stop(sprintf("the data set %s needs the package %s", name, sub("::.*", "", name)), call. = FALSE)
  }
  sets[[name]]$get()
}

# Reads a CSV or TSV file into a data frame, refusing what is not one.
# `name` is the file's name as the user knows it (an upload's path is a
# temporary file's); its extension and the header line tell the delimiter:
# tab, semicolon or comma. Text columns become factors; names are kept as
# written.
appReadTable <- function(path, name = basename(path), maxUpload = appMaxUpload()) {
  if (!is.character(path) || length(path) != 1L || !file.exists(path) || dir.exists(path)) {
    stop("no such file", call. = FALSE)
  }
  size <- file.size(path)
  if (size > maxUpload) {
    stop(sprintf("the file '%s' has %s, more than the limit of %s", name, appBytes(size),
                 appBytes(maxUpload)), call. = FALSE)
  }
  if (size == 0) stop(sprintf("the file '%s' is empty", name), call. = FALSE)
  head <- readBin(path, "raw", n = min(size, 65536))
  if (any(head == as.raw(0L))) {
    stop(sprintf("the file '%s' is not a table of text (CSV or TSV): it holds binary data", name),
         call. = FALSE)
  }
  # read.table() takes the rest of a file after a quote left open as one
  # value, without a word: an odd number of quotes is a broken file
  if (sum(readBin(path, "raw", n = size) == as.raw(0x22)) %% 2L == 1L) {
    stop(sprintf("the file '%s' is not a table (CSV or TSV): a quote (\") is left open", name),
         call. = FALSE)
  }
  first <- readLines(path, n = 1L, warn = FALSE, encoding = "UTF-8")
  sep <- appDelimiter(name, first)
  notTable <- function(e) {
    stop(sprintf("the file '%s' is not a table (CSV or TSV): %s", name, conditionMessage(e)),
         call. = FALSE)
  }
  cases <- tryCatch(
    withCallingHandlers(
      utils::read.table(path, header = TRUE, sep = sep, quote = "\"", dec = ".",
                        comment.char = "", check.names = FALSE, stringsAsFactors = TRUE,
                        na.strings = c("", "NA"), strip.white = TRUE, encoding = "UTF-8",
                        fill = FALSE, blank.lines.skip = TRUE),
      # a last line without its newline is common and harmless; any other
      # complaint (a quote left open, say) means the rows were not read
      warning = function(w) {
        if (grepl("incomplete final line", conditionMessage(w))) invokeRestart("muffleWarning")
        notTable(w)
      }),
    error = notTable)
  if (ncol(cases) < 2L) {
    stop(sprintf(paste("the file '%s' has one column only: a table of cases needs a column for",
                       "the criterion and at least one for the predictors (columns are separated",
                       "by commas, tabs or semicolons)"), name), call. = FALSE)
  }
  if (nrow(cases) < 2L) stop(sprintf("the file '%s' has fewer than two cases", name), call. = FALSE)
  bad <- !nzchar(names(cases)) | duplicated(names(cases))
  if (any(bad)) {
    stop(sprintf("the file '%s' has %s: every column needs a name of its own", name,
                 if (!all(nzchar(names(cases)))) "a column without a name in its header line" else
                   sprintf("two columns named '%s'", names(cases)[bad][1L])), call. = FALSE)
  }
  cases
}

# The delimiter of a file: by extension for .tsv and .tab, else whichever
# of tab, semicolon and comma the header line has most of.
appDelimiter <- function(name, first) {
  if (grepl("\\.(tsv|tab)$", tolower(name))) return("\t")
  if (!length(first)) return(",")
  counts <- vapply(c("\t", ";", ","), function(s) lengths(regmatches(first, gregexpr(s, first, fixed = TRUE))), 0)
  if (all(counts == 0)) "," else names(counts)[which.max(counts)]
}

# The types a column can be given in the app, by label.
appTypes <- c("number", "category", "yes/no", "date")

# The app's word for a column's type.
appTypeOf <- function(x) {
  if (is.logical(x)) "yes/no"
  else if (inherits(x, "Date")) "date"
  else if (is.numeric(x)) "number"
  else "category"
}

# One row per column: its name, type, number of distinct values, number
# missing and the first few values.
appColumns <- function(cases) {
  data.frame(
    column = names(cases),
    type = vapply(cases, appTypeOf, ""),
    distinct = vapply(cases, function(x) length(unique(x[!is.na(x)])), 0L),
    missing = vapply(cases, function(x) sum(is.na(x)), 0L),
    values = vapply(cases, function(x) {
      v <- unique(as.character(x[!is.na(x)]))
      paste0(paste(utils::head(v, 4L), collapse = ", "), if (length(v) > 4L) ", ..." else "")
    }, ""),
    stringsAsFactors = FALSE, row.names = NULL
  )
}

# The cases with one column changed to one of appTypes. A value that is not
# of the new type is an error that quotes it, unless it was missing.
appSetType <- function(cases, column, type) {
  if (!is.character(column) || length(column) != 1L || !column %in% names(cases)) {
    stop("choose a column of the cases", call. = FALSE)
  }
  if (!is.character(type) || length(type) != 1L || !type %in% appTypes) {
    stop(sprintf("a column's type is one of %s", paste(appTypes, collapse = ", ")), call. = FALSE)
  }
  x <- cases[[column]]
  text <- trimws(as.character(x))
  text[!is.na(text) & !nzchar(text)] <- NA
  new <- switch(type,
    "number" = suppressWarnings(as.numeric(text)),
    "category" = if (is.numeric(x) || is.logical(x)) factor(x) else factor(text),
    "yes/no" = {
      low <- tolower(text)
      out <- rep(NA, length(low))
      out[low %in% c("true", "t", "yes", "y", "1")] <- TRUE
      out[low %in% c("false", "f", "no", "n", "0")] <- FALSE
      out
    },
    "date" = if (inherits(x, "Date")) x else {
      out <- rep(as.Date(NA), length(text))
      for (format in c("%Y-%m-%d", "%Y/%m/%d", "%d.%m.%Y", "%d/%m/%Y")) {
        todo <- is.na(out) & !is.na(text)
        if (!any(todo)) break
        out[todo] <- as.Date(text[todo], format = format, optional = TRUE)
      }
      out
    })
  lost <- !is.na(text) & is.na(new)
  if (any(lost)) {
    wanted <- c("number" = "numbers", "yes/no" = "yes or no (true/false, 1/0)",
                "date" = "dates (such as 2024-03-31)")[[type]]
    stop(sprintf("'%s' cannot be read as %s: %d of its values are not, such as '%s'", column,
                 wanted, sum(lost), text[lost][1L]), call. = FALSE)
  }
  cases[[column]] <- new
  cases
}

# The classes of a criterion column: its distinct values, in the order of
# its levels (or sorted).
appClasses <- function(x) {
  if (is.factor(x)) return(levels(droplevels(x[!is.na(x)])))
  sort(unique(as.character(x[!is.na(x)])))
}

# Checks a choice of criterion, positive class and predictors on `cases`.
# Stops on what makes growing impossible; leaves out, with a note, the
# predictors that cannot give a useful cue (one value only, or as many
# distinct labels as an identifier has). Returns list(response, positive,
# predictors, notes).
appCheckChoice <- function(cases, response, positive, predictors) {
  if (!is.character(response) || length(response) != 1L || !response %in% names(cases)) {
    stop("choose the criterion: the column of the classes to tell apart", call. = FALSE)
  }
  classes <- appClasses(cases[[response]])
  if (length(classes) < 2L) {
    stop(sprintf("the criterion '%s' holds %s: a tree tells two classes apart, so choose a column with cases of two classes",
                 response, if (length(classes)) sprintf("one class only, '%s'", classes) else "no value"),
         call. = FALSE)
  }
  if (is.numeric(cases[[response]]) && length(classes) > 2L) {
    stop(sprintf(paste("the criterion '%s' is a number of %d values: choose a column of classes,",
                       "or change its type to category"), response, length(classes)), call. = FALSE)
  }
  if (!is.character(positive) || length(positive) != 1L || !positive %in% classes) {
    stop(sprintf("choose the positive class of '%s': one of %s", response,
                 paste(utils::head(classes, 10L), collapse = ", ")), call. = FALSE)
  }
  predictors <- intersect(as.character(predictors), setdiff(names(cases), response))
  notes <- character()
  keep <- vapply(predictors, function(p) {
    x <- cases[[p]]
    known <- x[!is.na(x)]
    categorical <- is.character(x) || is.factor(x)
    # two values are enough to know of a number; labels are counted
    distinct <- if (categorical) length(unique(known)) else
      if (!length(known)) 0L else if (any(known != known[1L])) 2L else 1L
    if (distinct < 2L) {
      notes <<- c(notes, sprintf("'%s' is left out: it has %s", p,
                                 if (distinct) "one value only" else "no value"))
      return(FALSE)
    }
    if (categorical && distinct >= 20L && distinct > 0.5 * length(known)) {
      notes <<- c(notes, sprintf(paste("'%s' is left out: it has %d labels among %d cases, like an",
                                       "identifier, and a cue on it would not carry over to new cases"),
                                 p, distinct, length(known)))
      return(FALSE)
    }
    TRUE
  }, logical(1))
  predictors <- predictors[keep]
  if (!length(predictors)) {
    stop(paste(c("choose at least one predictor that can make a cue", notes), collapse = "; "),
         call. = FALSE)
  }
  list(response = response, positive = positive, predictors = predictors, notes = notes)
}

# The cases with the criterion as a factor of two levels, the negative
# class first: a criterion of more than two classes becomes the positive
# class against "not <positive>".
appCriterionData <- function(cases, response, positive) {
  x <- cases[[response]]
  text <- as.character(x)
  classes <- appClasses(x)
  negative <- if (length(classes) == 2L) setdiff(classes, positive) else paste("not", positive)
  y <- ifelse(is.na(text), NA_character_, ifelse(text == positive, positive, negative))
  cases[[response]] <- factor(y, levels = c(negative, positive))
  cases
}

# New cases given the column types of the training cases: each column the
# training cases have is converted to the training column's type (a value
# that cannot be is an error naming the column), and the criterion is coded
# as in appCriterionData().
appMatchTypes <- function(newdata, cases, response, positive, predictors) {
  needed <- c(response, predictors)
  missing <- setdiff(needed, names(newdata))
  if (length(missing)) {
    stop(sprintf("the test cases lack %s %s", if (length(missing) > 1L) "the columns" else "the column",
                 paste0("'", missing, "'", collapse = ", ")), call. = FALSE)
  }
  for (p in needed) {
    type <- appTypeOf(cases[[p]])
    if (appTypeOf(newdata[[p]]) != type) newdata <- appSetType(newdata, p, type)
  }
  appCriterionData(newdata, response, positive)
}

# A held-out share of the cases: list(train, test), drawn at random with a
# seed of its own (the session's random numbers are left as they were) and
# stratified by the criterion, so that both parts have cases of each class.
appSplit <- function(cases, response, share, seed = 1L) {
  if (!is.numeric(share) || length(share) != 1L || is.na(share) || share <= 0 || share >= 0.9) {
    stop("the held-out share must be above 0 and below 0.9", call. = FALSE)
  }
  old <- if (exists(".Random.seed", globalenv(), inherits = FALSE)) get(".Random.seed", globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv()) else
    assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed)
  y <- as.character(cases[[response]])
  y[is.na(y)] <- ""
  out <- logical(nrow(cases))
  for (g in unique(y)) {
    at <- which(y == g)
    k <- round(share * length(at))
    out[at[sample.int(length(at), k)]] <- TRUE
  }
  if (!any(out) || all(out)) stop("the held-out share leaves no case on one side", call. = FALSE)
  list(train = cases[!out, , drop = FALSE], test = cases[out, , drop = FALSE])
}
