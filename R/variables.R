#' @include classes.R
NULL

# How a column of data is read by cues: its kind, its values as numbers or
# its level codes, and how a column of new data is brought to the form of the
# training column.

# Kind of a predictor, as a cue on it sees it.
variableKind <- function(x, name = "x") {
  if (inherits(x, c("Date", "POSIXct", "POSIXlt", "difftime"))) return("time")
  if (inherits(x, "integer64")) {
    integer64Values(x, name)  # refused here, before any cue is made, when not exact
    return("numeric")
  }
  if (!is.null(dim(x))) {
    stop(sprintf("variable '%s' is a matrix column: give each of its columns as a variable of its own",
                 name), call. = FALSE)
  }
  if (is.list(x)) {
    stop(sprintf("variable '%s' is a list column: a cue needs a vector of values", name),
         call. = FALSE)
  }
  if (is.ordered(x)) return("ordered")
  if (is.factor(x)) return("factor")
  if (is.logical(x)) return("logical")
  if (is.character(x)) return("character")
  if (is.numeric(x) && (is.null(oldClass(x)) || is.integer(x) || is.double(x))) return("numeric")
  stop(sprintf("variable '%s' of class %s cannot be used in a cue", name, class(x)[1L]),
       call. = FALSE)
}

# Kinds whose cues compare numbers with a threshold.
thresholdKinds <- c("numeric", "time")

# The level labels whose positions are the codes of "==" cues.
variableLevels <- function(x) {
  if (is.factor(x)) return(levels(x))
  if (is.logical(x)) return(c("FALSE", "TRUE"))
  sort(unique(as.character(x[!is.na(x)])))
}

# Level codes of a categorical column: positions in variableLevels(x), NA for
# a missing value. A factor's own codes are used, so a level NA is a level.
variableCodes <- function(x, kind, lv = variableLevels(x)) {
  switch(kind,
    factor = , ordered = as.integer(unclass(x)),
    logical = as.integer(x) + 1L,
    character = match(x, lv)
  )
}

# The values a threshold cue compares: a time column as the numbers it
# stores (days, seconds, difftime units). Classed vectors are handed to the
# native code as they are; only a POSIXlt is turned into seconds.
thresholdValues <- function(x, name = "x") {
  if (inherits(x, "integer64")) return(integer64Values(x, name))
  if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
  if (is.logical(x)) x <- as.integer(x)
  x
}

# A bit64 integer64 vector as doubles, exactly. Its 64-bit integers live in
# the bits of doubles; they are read as two 32-bit halves, so that bit64
# need not be loaded. A value beyond 2^53 in size has no exact double and is
# refused, naming the variable, rather than rounded.
integer64Values <- function(x, name = "x") {
  bytes <- writeBin(as.vector(unclass(x), "double"), raw(), size = 8L, endian = "little")
  halves <- readBin(bytes, "integer", n = 2L * length(x), size = 4L, endian = "little")
  low <- halves[c(TRUE, FALSE)]
  high <- halves[c(FALSE, TRUE)]
  # the 32-bit pattern 0x80000000 reads as NA_integer_; the low half is unsigned
  low <- as.numeric(low)
  low[is.na(low)] <- -2^31
  low <- low + (low < 0) * 2^32
  high <- as.numeric(high)
  missing <- is.na(high) & low == 0  # INT64_MIN, bit64's NA
  high[is.na(high)] <- -2^31
  # within [-2^53, 2^53], where every integer is a double
  fits <- high >= -2^21 & (high < 2^21 | (high == 2^21 & low == 0))
  bad <- !fits & !missing
  if (any(bad)) {
    stop(sprintf(paste("variable '%s' is a 64-bit integer (integer64) with values beyond",
                       "2^53, which no double holds exactly (e.g. about %s); convert it",
                       "yourself: to a factor if it is a code, to numbers if rounding is meant"),
                 name, format(high[bad][1L] * 2^32 + low[bad][1L], digits = 4L)), call. = FALSE)
  }
  out <- high * 2^32 + low
  out[missing] <- NA_real_
  if (!is.null(names(x))) names(out) <- names(x)
  out
}

# The positions an ordered factor's thresholds compare: its codes, with the
# level NA (of addNA()) missing, since it has no place in the order.
orderedPositions <- function(codes, lv) {
  if (anyNA(lv)) codes[codes %in% which(is.na(lv))] <- NA_integer_
  codes
}

# A threshold position that takes the same cases but not the level NA: one
# level down for "<=", up for ">=" (the level NA holds no threshold case).
orderedSplit <- function(split, test, lv) {
  if (split >= 1 && split <= length(lv) && is.na(lv[split])) split + if (test == "<=") -1 else 1
  else split
}

# An empty vector of a time or ordered column, carrying its class, levels,
# time zone or units.
variableProto <- function(x, kind) {
  if (kind == "time" && inherits(x, "POSIXlt")) x <- as.POSIXct(x)
  if (kind %in% c("time", "ordered")) x[0] else NULL
}

# A number of a time cue's units as a value of the column's class.
asTimeValue <- function(value, proto) {
  attributes(value) <- attributes(proto)
  value
}

# The number a "==" cue's levels stand for: the position of one level, or
# minus the bit mask of a set (exact for sets among the first 24 levels;
# further out two sets may round to the same number, which only makes the
# appendability test stricter).
levelSetSplit <- function(codes) {
  codes <- sort(unique(codes))
  if (length(codes) == 1L) return(as.numeric(codes))
  -sum(2^(codes - 1))
}

# anyNA() first: it reads a column without allocating, all(is.na()) does not
allMissing <- function(x) is.atomic(x) && length(x) > 0L && anyNA(x) && all(is.na(x))

typeMismatch <- function(name, x, kind) {
  stop(sprintf("variable '%s' is %s in 'newdata' but %s in the training data", name,
               describeType(x), kind), call. = FALSE)
}

describeType <- function(x) {
  if (is.factor(x)) return(if (is.ordered(x)) "an ordered factor" else "a factor")
  cls <- class(x)[1L]
  if (cls %in% c("numeric", "integer")) return("numeric")
  if (cls == "character") return("character")
  if (cls == "logical") return("logical")
  cls
}

# What one cue's test reads from a column of new data: either numbers to
# compare with the threshold (`values`), or level codes with a table of the
# codes taken (`codes`, `lookup`). Converts where the meaning is plain and
# refuses the rest with an error naming the variable.
cueInput <- function(cue, x) {
  name <- cue@name
  kind <- cue@kind
  if (kind == "constant") return(list(all = TRUE))
  if (inherits(x, "integer64")) x <- integer64Values(x, name)
  # the common case first, read in place: numbers for a numeric cue
  if (kind == "numeric" && is.numeric(x) && is.null(oldClass(x)) && is.null(dim(x))) {
    return(list(values = x))
  }
  if (allMissing(x)) {
    # missing values whatever their type; a cue on the level NA takes them
    if (!(kind %in% c("factor", "character", "ordered") && anyNA(cue@label))) {
      return(list(values = rep(NA_real_, length(x))))
    }
    x <- rep(NA_character_, length(x))
  }
  if (!is.atomic(x) || !is.null(dim(x))) variableKind(x, name)
  switch(kind,
    numeric = {
      if (inherits(x, c("Date", "POSIXct", "POSIXlt", "difftime", "factor"))) {
        typeMismatch(name, x, "numeric")
      }
      if (is.logical(x)) x <- as.integer(x)
      if (!is.numeric(x)) typeMismatch(name, x, "numeric")
      list(values = x)
    },
    time = list(values = timeInput(cue, x)),
    ordered = orderedInput(cue, x),
    logical = logicalInput(cue, x),
    factor = , character = labelInput(cue, x)
  )
}

timeInput <- function(cue, x) {
  proto <- cue@proto
  name <- cue@name
  want <- if (inherits(proto, "Date")) "a Date" else if (inherits(proto, "difftime")) {
    "a difftime"
  } else "a date-time (POSIXct)"
  parse <- function(v, f) {
    out <- suppressWarnings(tryCatch(f(v), error = function(e) NULL))
    if (is.null(out) || any(is.na(out) & !is.na(v))) {
      stop(sprintf("variable '%s' in 'newdata' cannot be read as %s, as in the training data",
                   name, want), call. = FALSE)
    }
    out
  }
  if (inherits(proto, "Date")) {
    if (inherits(x, "Date")) return(x)
    if (is.character(x) || is.factor(x)) return(parse(as.character(x), function(v) as.Date(v, optional = TRUE)))
  } else if (inherits(proto, "POSIXct")) {
    if (inherits(x, "POSIXct")) return(x)
    if (inherits(x, "POSIXlt")) return(as.POSIXct(x))
    tz <- attr(proto, "tzone")
    tz <- if (is.null(tz)) "" else tz[1L]
    if (is.character(x) || is.factor(x)) {
      return(parse(as.character(x), function(v) as.POSIXct(v, tz = tz, optional = TRUE)))
    }
  } else if (inherits(proto, "difftime")) {
    if (inherits(x, "difftime")) return(as.numeric(x, units = units(proto)))
  }
  typeMismatch(name, x, want)
}

orderedInput <- function(cue, x) {
  lv <- levels(cue@proto)
  name <- cue@name
  if (is.factor(x)) {
    pos <- match(levels(x), lv)
    unknown <- setdiff(levels(x)[is.na(pos)], NA)
    codes <- as.integer(unclass(x))
  } else if (is.character(x)) {
    xl <- unique(x[!is.na(x)])
    pos <- match(xl, lv)
    codes <- match(x, xl)
  } else {
    typeMismatch(name, x, "an ordered factor")
  }
  # the level NA is in no threshold's range
  ordered <- !is.na(pos) & !is.na(lv[pos])
  taken <- switch(cue@test,
    "<=" = ordered & pos <= cue@split,
    ">=" = ordered & pos >= cue@split,
    "==" = !is.na(pos) & lv[pos] %in% cue@label
  )
  naLevelInput(cue, codes, taken)
}

logicalInput <- function(cue, x) {
  name <- cue@name
  if (is.numeric(x) && !inherits(x, c("Date", "POSIXct", "difftime"))) {
    if (!all(x[!is.na(x)] %in% c(0, 1))) {
      stop(sprintf("variable '%s' is logical in the training data; in 'newdata' it may hold only 0 and 1",
                   name), call. = FALSE)
    }
    x <- x == 1
  } else if (is.character(x) || is.factor(x)) {
    v <- as.character(x)
    out <- as.logical(v)
    if (any(is.na(out) & !is.na(v))) {
      stop(sprintf("variable '%s' is logical in the training data; in 'newdata' it holds other values than TRUE and FALSE",
                   name), call. = FALSE)
    }
    x <- out
  } else if (!is.logical(x)) {
    typeMismatch(name, x, "logical")
  }
  naLevelInput(cue, as.integer(x) + 1L, c("FALSE", "TRUE") %in% cue@label)
}

labelInput <- function(cue, x) {
  labels <- cue@label
  if (is.factor(x)) {
    return(naLevelInput(cue, as.integer(unclass(x)), levels(x) %in% labels))
  }
  if (is.numeric(x) && !inherits(x, c("Date", "POSIXct", "difftime"))) {
    # numbers match labels that are the same numbers written out
    if (!any(!is.na(suppressWarnings(as.numeric(labels))))) typeMismatch(name = cue@name, x, cue@kind)
    x <- as.character(x)
  } else if (is.logical(x)) {
    x <- as.character(x)
  } else if (!is.character(x)) {
    typeMismatch(cue@name, x, cue@kind)
  }
  naLevelInput(cue, match(x, labels[!is.na(labels)]), rep(TRUE, sum(!is.na(labels))),
               missing = is.na(x))
}

# A cue that takes the level NA also takes a value that is simply missing.
naLevelInput <- function(cue, codes, lookup, missing = is.na(codes)) {
  if (anyNA(cue@label) && any(missing)) {
    codes[missing] <- length(lookup) + 1L
    lookup <- c(lookup, TRUE)
  }
  list(codes = codes, lookup = lookup)
}
