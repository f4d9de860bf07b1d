#' @include show.R
NULL

# The words a tree is told in: print() and describeTree() say the same, and
# readTree() reads them back. Thresholds are written so that they read back
# to the very same number.

# The fewest significant digits that give x back exactly, so that a printed
# threshold takes the same cases as the cue.
formatNumber <- function(x) {
  if (!is.finite(x)) return(format(x))
  for (d in 1:17) {
    s <- format(x, digits = d, scientific = abs(x) >= 1e15 || (x != 0 && abs(x) < 1e-4))
    if (as.numeric(s) == x) return(s)
  }
  format(x, digits = 17)
}

# A value of a time column in its own form; date-times with their time zone
# and its offset from UTC, which tells the two hours of a daylight-saving
# change apart even where the zone's abbreviation is itself a zone's name
# ("CET").
formatTime <- function(value, proto) {
  v <- asTimeValue(value, proto)
  if (inherits(v, "difftime")) return(paste(formatNumber(value), units(v)))
  if (inherits(v, "POSIXct")) return(formatDateTime(value, proto))
  # format() drops a date's fraction of a day: such a date is written as
  # its number of days, which readTree() takes as well
  if (is.finite(value) && value != floor(value)) return(formatNumber(value))
  format(v)
}

# " CET +0100": the zone's abbreviation at that time and the offset, which
# fixes the instant; UTC and GMT, which have no other offset, go without it.
# Zones without a name of their own abbreviate by the offset ("+04" in
# Asia/Dubai, "+1030" in Australia/Lord_Howe): the offset alone says it.
zoneWords <- function(v) {
  zone <- format(v, format = "%Z")
  offset <- format(v, format = "%z")
  # %z drops the seconds of an offset (local mean time: +00:19:32)
  exact <- as.numeric(as.POSIXct(format(v, "%Y-%m-%d %H:%M:%S"), tz = "UTC")) -
    floor(as.numeric(unclass(v)))
  if (is.finite(exact) && exact %% 60 != 0) {
    a <- abs(exact)
    offset <- sprintf("%s%02d:%02d:%02d", if (exact < 0) "-" else "+", a %/% 3600, a %% 3600 %/% 60,
                      a %% 60)
  }
  if (zone %in% c("UTC", "GMT") && offset == "+0000") offset <- ""
  if (grepl("^[+-][0-9]+$", zone) && nzchar(offset)) zone <- ""
  words <- c(zone, offset)
  words <- words[nzchar(words)]
  if (length(words)) paste0(" ", paste(words, collapse = " ")) else ""
}

# A date-time as its clock, zone and offset, read back by readTime() to
# the very same value before it is written. Fractions of a second:
# format() truncates them to at most six digits, which do not give back a
# double near 1.7e9 seconds (whose steps are about 2e-7 s), so the digits
# are written out until they do. Failing that (never seen), the seconds
# since 1970, which readTime() takes as they are.
formatDateTime <- function(value, proto) {
  whole <- floor(value)
  clock <- format(asTimeValue(whole, proto), format = "%Y-%m-%d %H:%M:%S")
  zone <- zoneWords(asTimeValue(whole, proto))
  for (d in 0:20) {
    if (d == 0L && value != whole) next
    digits <- if (d == 0L) "0" else sprintf("%.*f", d, value - whole)
    if (d > 0L && !startsWith(digits, "0.")) next  # rounded up to a whole second
    text <- paste0(clock, substring(digits, 2L), zone)
    back <- tryCatch(readTime(text, proto, text), error = function(e) NA_real_)
    if (isTRUE(back == value)) return(text)
  }
  formatNumber(value)
}

formatLabels <- function(labels) ifelse(is.na(labels), "NA", labels)

# What ends a sentence when readTree() cuts a text into sentences.
sentenceEnd <- "[.;,]\\s*(?i:if|otherwise|always)\\b|[\r\n]"

# Labels in words, in double quotes where readTree() would not read them
# back bare: empty, with spaces at an end (trimmed when read), holding what
# ends a sentence ("a. If b"); and for levels also with a comma or a word
# "or" (which separate the levels of a set: "p or" would run into the
# next), in braces (a set), or the text "NA" (bare NA is the missing level).
quoteLabels <- function(labels, separators = TRUE) {
  bare <- nzchar(labels) & labels == trimws(labels) & !grepl(sentenceEnd, labels, perl = TRUE)
  if (separators) {
    bare <- bare & !grepl(",|(^|\\s)(?i:or)(\\s|$)", labels, perl = TRUE) &
      !grepl("^\\{.*\\}$", labels) & labels != "NA"
  }
  ifelse(is.na(labels) | bare, labels, paste0("\"", labels, "\""))
}

# A set of levels in words, "rd or fd"; with `short`, a long set as its first
# levels and the number of the others, for print() and summary().
formatSplit <- function(cue, short = FALSE) {
  switch(cue@kind,
    numeric = formatNumber(cue@split),
    time = formatTime(cue@split, cue@proto),
    levelWords(formatLabels(quoteLabels(cue@label)), short)
  )
}

levelWords <- function(words, short = FALSE, width = 40L) {
  full <- paste(words, collapse = " or ")
  if (!short || nchar(full) <= width) return(full)
  # the levels that fit, at least one, leaving room for the count
  keep <- max(1L, sum(cumsum(nchar(words) + 4L) <= width - 16L))
  sprintf("%s ... (+%d more)", paste(words[seq_len(keep)], collapse = " or "),
          length(words) - keep)
}

# A >= or <= threshold one double past a shorter number is the strict test
# on that number, for every value: x >= 30.000000000000004 is x > 30, which
# readTree() reads back to the same threshold. NULL when it is not shorter.
strictWords <- function(test, split, units = NULL) {
  if (!test %in% c(">=", "<=") || !is.finite(split)) return(NULL)
  up <- test == "<="
  near <- nextDouble(split, up)
  if (!is.finite(near) || nextDouble(near, !up) != split) return(NULL)
  words <- formatNumber(near)
  if (nchar(words) >= nchar(formatNumber(split))) return(NULL)
  list(test = if (up) "<" else ">", value = paste(c(words, units), collapse = " "))
}

# A variable in words: in backticks when it starts with a space, which a
# sentence would lose, or holds what ends a sentence ("a. If b").
formatName <- function(name) {
  odd <- grepl("^\\s", name) || grepl(sentenceEnd, name, perl = TRUE)
  if (odd && !grepl("`", name, fixed = TRUE)) paste0("`", name, "`") else name
}

# A cue's test in words: "glu >= 123.5", "thal == rd", "thal is rd or fd";
# with `short`, a long set of levels is cut (print and summary).
cueCondition <- function(cue, short = FALSE) {
  if (cue@kind == "constant") return("always")
  name <- formatName(cue@name)
  # "bmi >= 33.25 or bmi is missing": a cue that takes the missing values too
  orMissing <- if (cueTakesMissing(cue)) paste(" or", name, "is missing") else ""
  if (cue@test == "==" && length(cue@label) > 1L) {
    return(paste0(paste(name, "is", formatSplit(cue, short)), orMissing))
  }
  strict <- switch(cue@kind,
    numeric = strictWords(cue@test, cue@split),
    time = if (inherits(cue@proto, "difftime")) strictWords(cue@test, cue@split, units(cue@proto))
  )
  if (!is.null(strict)) return(paste0(paste(name, strict$test, strict$value), orMissing))
  paste0(paste(name, cue@test, formatSplit(cue, short)), orMissing)
}

# A class in words, quoted when its spaces at an end would be lost or it
# holds what ends a sentence ("yes. If asked", "yes, if asked") or the word
# "predict", which would end the condition there.
classWords <- function(crit, pred) {
  label <- className(crit, pred)
  if (grepl("\\b(?i:predict)\\b", label, perl = TRUE)) return(paste0("\"", label, "\""))
  quoteLabels(label, separators = FALSE)
}

cueSentence <- function(cue, crit, short = FALSE) {
  sprintf("If %s, predict %s", cueCondition(cue, short), classWords(crit, cue@pred))
}

# The tree in words, one sentence a level and one for the default class;
# `short` for print() and summary().
treeSentences <- function(tree, short = FALSE) {
  crit <- tree@criterion
  cues <- tree@vostcues
  if (isConstantTree(cues)) {
    return(sprintf("Always predict %s", classWords(crit, constantPred(cues))))
  }
  c(vapply(cues, cueSentence, "", crit = crit, short = short),
    sprintf("Otherwise, predict %s", classWords(crit, defaultPred(cues))))
}

#' A tree in words
#'
#' The sentences [show()][print-methods] prints, one a level and one for the
#' cases no cue takes, each ending with a period: "If glu >= 123.5, predict
#' Yes.", ..., "Otherwise, predict No.". A tree without a real cue is one
#' sentence, "Always predict Yes." (no cues) or "Always predict No." (the cue
#' that takes every case). Thresholds are written with the digits that give
#' them back exactly (a threshold one step past a shorter number as the
#' strict test on it: "age > 30" for `age >= 30.000000000000004`, which
#' takes the same cases), dates as `format()` writes them, date-times with
#' their zone's abbreviation and offset ("2021-10-31 02:15:00 CET +0100";
#' the offset alone where the zone abbreviates by it, "2021-06-01 17:00:00
#' +0400" in Asia/Dubai; an offset's seconds where it has them, "AMT
#' +00:19:32"; just "UTC" for UTC), fractions of a second with as
#' many digits as give them back, and a date with a fraction of a day as its
#' number of days.
#' A cue that also takes the cases whose value is missing says so after its
#' test: "If bmi >= 33.25 or bmi is missing, predict Yes".
#' Level sets are written in full, as "thal is rd or fd" ([show()][print-methods]
#' and [summary()][summary.fftree] cut a long one: "id is a1 or a2 ... (+994
#' more)"). What would not read back as it stands is written in double
#' quotes: a level that is empty, has a space at an end, holds a comma, the
#' word "or" or what ends a sentence (". If", "; Otherwise"), is in braces
#' or is the text "NA" (a bare NA is the missing level), and a class that
#' is empty, has a space at an end, holds what ends a sentence ("yes, if
#' asked") or the word "predict"; a variable whose name starts with a space
#' or holds what ends a sentence is written in backticks.
#' [readTree()] reads the sentences back.
#'
#' @param tree An `fftree`.
#' @return A character vector of sentences.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' describeTree(tree)
#' @export
describeTree <- function(tree) {
  if (!is(tree, "fftree")) stop("'tree' must be an fftree", call. = FALSE)
  paste0(treeSentences(tree), ".")
}
