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

# Categorical predictors that look like identifiers: at least `minLevels`
# distinct values, more than `share` of the cases that have a known class and
# a value. A cue on such a column learns the training cases by name (a level
# set can take every positive one) and carries over to no new case, so the
# user is warned, by a warning of class "zoroze_id_like" that names the
# columns, and told to leave them out of the formula. `y` is the response,
# missing where the class is not known.
warnIdLike <- function(data, predictors, y, response = "y", share = 0.5, minLevels = 20L) {
  # which cases have a known class, once a predictor needs it
  known <- NULL
  unknown <- NULL
  flagged <- character()
  counts <- integer()
  # only text and columns of many levels can be one: the others are passed
  # over by primitives, without a look at each
  columns <- .subset(data, predictors)
  many <- vapply(columns, is.character, NA) | lengths(lapply(columns, attr, "levels")) >= minLevels
  for (name in predictors[many]) {
    x <- .subset2(data, name)
    if (!(is.character(x) || (is.factor(x) && !is.ordered(x)))) next
    # a factor of few levels cannot be one: no need to look at its values
    if (is.factor(x) && nlevels(x) < minLevels) next
    # nor one whose levels are few beside the cases that may hold them: it
    # has at most nlevels(x) distinct values (no look at which)
    if (is.factor(x)) {
      if (is.null(unknown)) unknown <- sum(is.na(y))
      if (nlevels(x) <= share * (length(x) - unknown - sum(is.na(x)))) next
    }
    if (is.null(known)) known <- !is.na(y)
    v <- if (is.factor(x)) unclass(x)[known] else x[known]
    v <- v[!is.na(v)]
    if (length(v) < minLevels) next
    distinct <- if (is.factor(x)) sum(tabulate(v, nlevels(x)) > 0L) else length(unique(v))
    if (distinct >= minLevels && distinct > share * length(v)) {
      flagged <- c(flagged, name)
      counts <- c(counts, distinct)
    }
  }
  if (!length(flagged)) return(invisible(character()))
  one <- length(flagged) == 1L
  quoted <- ifelse(make.names(flagged) == flagged, flagged, paste0("`", flagged, "`"))
  cases <- vapply(flagged, function(n) sum(known & !is.na(data[[n]])), 1L)
  message <- sprintf(paste(
    "%s %s %s nearly as many distinct values as cases, like an identifier: a cue on it",
    "fits the training cases by name and does not carry over to new cases; remove it",
    "from the formula (e.g. %s ~ . - %s)"),
    if (one) "the predictor" else "the predictors",
    paste(sprintf("'%s' (%d values among %d cases)", flagged, counts, cases), collapse = ", "),
    if (one) "has" else "have", response, paste(quoted, collapse = " - "))
  warning(structure(class = c("zoroze_id_like", "warning", "condition"),
                    list(message = message, call = NULL, variables = flagged)))
  invisible(flagged)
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
  low <- halves[seq.int(1L, by = 2L, length.out = length(x))]
  high <- halves[seq.int(2L, by = 2L, length.out = length(x))]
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
# time zone or units; for a factor or character column an empty factor with
# its levels, so that new data can be told which of its levels are new.
variableProto <- function(x, kind) {
  if (kind == "time" && inherits(x, "POSIXlt")) x <- as.POSIXct(x)
  if (kind %in% c("time", "ordered", "factor")) return(x[0])
  if (kind == "character") return(factor(character(), levels = variableLevels(x)))
  NULL
}

# Text of a date or date-time column, read in the ISO form only, so that no
# value is read in another order of day, month and year:
# * a Date: "YYYY-MM-DD";
# * a date-time (POSIXct): "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD
#   HH:MM:SS" or "YYYY-MM-DD HH:MM:SS.fff", with " " or "T" before the hour,
#   then optionally a zone: "Z", "UTC" or "GMT", an offset "+hh:mm", "+hhmm"
#   or "+hh" (or "-"), an abbreviation followed by an offset ("CET +0100":
#   the offset decides), an abbreviation the column's zone uses at that time
#   ("CEST", which tells the two hours of a daylight-saving change apart), or
#   a region's zone name ("Europe/Berlin"). A written zone is honoured: the instant is
#   the one written. Without one the text is read in the column's zone.
# Returns the values as numbers of the column's units (days, seconds), NA
# where the text is NA; any other text is an error that names the column and
# the first value that cannot be read.
parseTimeText <- function(text, proto, name) {
  text <- as.character(text)
  date <- inherits(proto, "Date")
  if (!date && !inherits(proto, "POSIXct")) {
    stop(sprintf("variable '%s' is %s: its values cannot be read from text", name,
                 describeType(proto)), call. = FALSE)
  }
  known <- which(!is.na(text))
  out <- rep(NA_real_, length(text))
  if (!length(known)) return(out)
  # dates and date-times repeat: each distinct text is read once
  u <- unique(trimws(text[known]))
  values <- if (date) isoDates(u, name) else isoDateTimes(u, proto, name)
  out[known] <- values[match(trimws(text[known]), u)]
  out
}

timeTextError <- function(name, value, form) {
  stop(sprintf("variable '%s': cannot read '%s' as %s; write it as %s", name, value,
               if (form == "date") "a date" else "a date-time",
               if (form == "date") "YYYY-MM-DD (e.g. 2021-01-31)" else
                 "YYYY-MM-DD HH:MM:SS, optionally with a zone (e.g. 2021-01-31 08:00:00 +01:00)"),
       call. = FALSE)
}

isoDatePattern <- "([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})"

# Days since 1970-01-01 of "YYYY-MM-DD" texts, refusing any other text.
isoDates <- function(u, name) {
  m <- regmatches(u, regexec(paste0("^", isoDatePattern, "$"), u))
  ok <- lengths(m) > 0L
  days <- rep(NA_real_, length(u))
  if (any(ok)) days[ok] <- calendarDays(do.call(rbind, m[ok])[, 2:4, drop = FALSE])
  bad <- which(is.na(days))
  if (length(bad)) timeTextError(name, u[bad[1L]], "date")
  days
}

# Days since 1970-01-01 of year, month and day held as text columns; NA for
# a day the calendar does not have (2021-02-30).
calendarDays <- function(ymd) {
  v <- as.Date(sprintf("%s-%02d-%02d", ymd[, 1L], as.integer(ymd[, 2L]), as.integer(ymd[, 3L])),
               format = "%Y-%m-%d")
  # as.Date() rolls no day over, but takes a shorter day than written: check it
  back <- format(v, "%m-%d")
  written <- sprintf("%02d-%02d", as.integer(ymd[, 2L]), as.integer(ymd[, 3L]))
  days <- as.numeric(unclass(v))
  days[is.na(back) | back != written] <- NA_real_
  days
}

# Seconds since 1970-01-01 UTC of date-time texts, read in the column's zone
# unless they name one.
isoDateTimes <- function(u, proto, name) {
  offset <- "([+-])([0-9]{2})(?::?([0-9]{2}))?"
  pattern <- paste0(
    "^", isoDatePattern,
    "(?:[T ]([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(\\.[0-9]+)?)?",
    # a zone: Z, or an offset, or a word with an offset after it, or a word alone
    "(?:\\s*(Z)|\\s*", offset, "|\\s+([A-Za-z][A-Za-z0-9/_+-]*)(?:\\s+", offset, ")?)?)?$")
  m <- regmatches(u, regexec(pattern, u, perl = TRUE))
  ok <- lengths(m) > 0L
  first <- function() which(!ok)[1L]
  if (!all(ok)) timeTextError(name, u[first()], "date-time")
  f <- do.call(rbind, m)
  num <- function(i) suppressWarnings(as.numeric(f[, i]))
  days <- calendarDays(f[, 2:4, drop = FALSE])
  hour <- num(5)
  minute <- num(6)
  second <- num(7)
  fraction <- num(8)
  hour[is.na(hour)] <- 0
  minute[is.na(minute)] <- 0
  second[is.na(second)] <- 0
  fraction[is.na(fraction)] <- 0
  ok <- !is.na(days) & hour < 24 & minute < 60 & second < 60
  if (!all(ok)) timeTextError(name, u[first()], "date-time")
  clock <- hour * 3600 + minute * 60 + second
  # the offset east of UTC that the text writes, in seconds, or NA for none
  offsetOf <- function(sign, hh, mm) {
    h <- suppressWarnings(as.numeric(hh))
    mins <- suppressWarnings(as.numeric(mm))
    mins[is.na(mins)] <- 0
    v <- (h * 3600 + mins * 60) * ifelse(sign == "-", -1, 1)
    v[!nzchar(sign) | h > 23 | mins > 59] <- NA_real_
    v
  }
  east <- offsetOf(f[, 10], f[, 11], f[, 12])
  after <- offsetOf(f[, 14], f[, 15], f[, 16])
  east[is.na(east)] <- after[is.na(east)]
  word <- f[, 13]
  east[f[, 9] == "Z" | word %in% c("UTC", "GMT")] <- 0
  # an offset written out of range ("+25") is no offset
  badOffset <- (nzchar(f[, 10]) & is.na(offsetOf(f[, 10], f[, 11], f[, 12]))) |
    (nzchar(f[, 14]) & is.na(after))
  if (any(badOffset)) timeTextError(name, u[which(badOffset)[1L]], "date-time")
  out <- days * 86400 + clock - east
  local <- is.na(east)
  if (any(local)) {
    tz <- attr(proto, "tzone")
    tz <- if (is.null(tz)) "" else tz[1L]
    # a region's zone name ("Europe/Berlin"); other words are abbreviations
    region <- grepl("/", word, fixed = TRUE) & word %in% OlsonNames()
    zones <- ifelse(region, word, tz)
    for (z in unique(zones[local])) {
      at <- which(local & zones == z)
      out[at] <- localSeconds(days[at], clock[at], z)
      skipped <- at[is.na(out[at])]
      if (length(skipped)) {
        stop(sprintf(paste("variable '%s': cannot read '%s': the clocks of its time zone (%s)",
                           "skip that time"), name, u[skipped[1L]],
                     if (nzchar(z)) z else "local time"), call. = FALSE)
      }
      abbrev <- at[nzchar(word[at]) & !region[at]]
      for (i in abbrev) {
        out[i] <- abbreviatedTime(out[i], word[i], z, name, u[i])
      }
    }
  }
  out + fraction
}

# The instant at which the clock of zone `tz` shows a day and a time of day
# (seconds after midnight), or NA where that zone skips it.
localSeconds <- function(days, clock, tz) {
  written <- sprintf("%s %02d:%02d:%02d", format(as.Date(days, origin = "1970-01-01")),
                     as.integer(clock %/% 3600), as.integer(clock %% 3600 %/% 60),
                     as.integer(clock %% 60))
  v <- as.POSIXct(written, tz = tz, format = "%Y-%m-%d %H:%M:%S")
  back <- format(v, "%Y-%m-%d %H:%M:%S")
  out <- as.numeric(unclass(v))
  out[is.na(back) | back != written] <- NA_real_
  out
}

# A local time written with a zone abbreviation: of the instants an hour
# apart that show the same clock (the two of a daylight-saving change), the
# one at which the column's zone uses that abbreviation.
abbreviatedTime <- function(seconds, abbrev, tz, name, text) {
  near <- as.POSIXct(seconds + c(0, -3600, 3600), origin = "1970-01-01", tz = tz)
  clock <- format(near, "%Y-%m-%d %H:%M:%S")
  fits <- which(format(near, "%Z") == abbrev & clock == clock[1L])
  if (!length(fits)) {
    stop(sprintf(paste("variable '%s': cannot read '%s': '%s' is not the abbreviation of the",
                       "column's time zone (%s) at that time; write the offset instead,",
                       "e.g. +01:00"),
                 name, text, abbrev, if (nzchar(tz)) tz else "local time"), call. = FALSE)
  }
  as.numeric(unclass(near[fits[1L]]))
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
  # text is read in the ISO form only, naming the first value that is not
  text <- is.character(x) || is.factor(x)
  if (inherits(proto, "Date")) {
    if (inherits(x, "Date")) return(x)
    if (text) return(parseTimeText(x, proto, name))
  } else if (inherits(proto, "POSIXct")) {
    if (inherits(x, "POSIXct")) return(x)
    if (inherits(x, "POSIXlt")) return(as.POSIXct(x))
    if (text) return(parseTimeText(x, proto, name))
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
    codes <- as.integer(unclass(x))
    warnNewLevels(name, presentLevels(x)[is.na(match(presentLevels(x), lv))])
  } else if (is.character(x)) {
    xl <- unique(x[!is.na(x)])
    pos <- match(xl, lv)
    codes <- match(x, xl)
    warnNewLevels(name, xl[is.na(pos)])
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
  # the training levels, where the cue knows them (cues made before they
  # were kept do not)
  known <- if (is.factor(cue@proto)) levels(cue@proto)
  if (is.factor(x)) {
    if (!is.null(known)) {
      present <- presentLevels(x)
      warnNewLevels(cue@name, present[is.na(match(present, known))])
    }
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
  if (!is.null(known)) {
    # codes among the training levels: one pass finds the new values too
    codes <- match(x, known)
    fresh <- is.na(codes) & !is.na(x)
    if (any(fresh)) warnNewLevels(cue@name, unique(x[fresh]))
    return(naLevelInput(cue, codes, known %in% labels, missing = is.na(x)))
  }
  naLevelInput(cue, match(x, labels[!is.na(labels)]), rep(TRUE, sum(!is.na(labels))),
               missing = is.na(x))
}

# The levels of a factor that some case holds, the level NA aside.
presentLevels <- function(x) {
  lv <- levels(x)[tabulate(as.integer(unclass(x)), nlevels(x)) > 0L]
  lv[!is.na(lv)]
}

# Levels of new data that the tree never saw match no "==" cue: the case
# passes on to the next cue, as a missing value does. The user is told once
# for each column in a pass over the tree's cues (one predict() or
# scoreTree()), by a warning of class "zoroze_new_levels" that can be
# muffled on its own; it carries the variable and the levels.
warnNewLevels <- function(name, levels) {
  if (!length(levels)) return(invisible(NULL))
  pass <- cuePassFrame()
  if (!is.null(pass)) {
    warned <- get0(".zorozeNewLevelsWarned", envir = pass, inherits = FALSE)
    if (name %in% warned) return(invisible(NULL))
    assign(".zorozeNewLevelsWarned", c(warned, name), envir = pass)
  }
  levels <- as.character(levels)
  shown <- paste0("'", levels[seq_len(min(5L, length(levels)))], "'", collapse = ", ")
  if (length(levels) > 5L) shown <- sprintf("%s and %d more", shown, length(levels) - 5L)
  message <- sprintf(paste("variable '%s' in 'newdata' has %s the tree never saw: %s;",
                           "no cue on it takes these cases, which pass on to the next cue"),
                     name, if (length(levels) == 1L) "a level" else "levels", shown)
  warning(structure(class = c("zoroze_new_levels", "warning", "condition"),
                    list(message = message, call = NULL, variable = name, levels = levels)))
}

# The frame of the innermost pass that reads new data for all of a tree's
# cues, where the columns already warned about are noted; NULL outside one.
cuePassFrame <- function() {
  passes <- list(cueExits, cuesOn)
  for (i in rev(seq_len(sys.nframe()))) {
    f <- sys.function(i)
    for (p in passes) if (identical(f, p)) return(sys.frame(i))
  }
  NULL
}

# A cue that takes the level NA also takes a value that is simply missing.
naLevelInput <- function(cue, codes, lookup, missing = is.na(codes)) {
  if (anyNA(cue@label) && any(missing)) {
    codes[missing] <- length(lookup) + 1L
    lookup <- c(lookup, TRUE)
  }
  # a value that no training level matches is not a missing value: it gets
  # a code past the table, which no cue takes, where an NA code would be
  # taken by a cue that takes its variable's missing values
  fresh <- is.na(codes) & !missing
  if (any(fresh)) codes[fresh] <- length(lookup) + 1L
  list(codes = codes, lookup = lookup)
}
