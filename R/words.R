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

# A value of a time column in its own form; date-times with their time zone.
formatTime <- function(value, proto) {
  v <- asTimeValue(value, proto)
  if (inherits(v, "difftime")) return(paste(formatNumber(value), units(v)))
  if (inherits(v, "POSIXct")) {
    if (value == floor(value)) return(format(v, format = "%Y-%m-%d %H:%M:%S", usetz = TRUE))
    return(formatFractionalTime(value, proto))
  }
  # format() drops a date's fraction of a day: such a date is written as
  # its number of days, which readTree() takes as well
  if (is.finite(value) && value != floor(value)) return(formatNumber(value))
  format(v)
}

# A date-time with fractions of a second: format() truncates them to at most
# six digits, which do not give back a double near 1.7e9 seconds (whose
# steps are about 2e-7 s), so the digits are written out until readTime()
# reads back the very same value.
formatFractionalTime <- function(value, proto) {
  whole <- floor(value)
  v <- asTimeValue(value, proto)
  clock <- format(asTimeValue(whole, proto), format = "%Y-%m-%d %H:%M:%S")
  zone <- format(v, format = "%Z")
  for (d in 1:20) {
    digits <- sprintf("%.*f", d, value - whole)
    if (!startsWith(digits, "0.")) next  # rounded up to a whole second
    text <- paste0(clock, substring(digits, 2L), if (nzchar(zone)) paste0(" ", zone))
    back <- tryCatch(readTime(text, proto, text), error = function(e) NA_real_)
    if (isTRUE(back == value)) return(text)
  }
  format(v, format = "%Y-%m-%d %H:%M:%OS6", usetz = TRUE)
}

formatLabels <- function(labels) ifelse(is.na(labels), "NA", labels)

# Labels in words, in double quotes where readTree() would not read them
# back bare: empty, with spaces at an end (trimmed when read), with a comma
# or " or " (which separate the levels of a set), or in braces (a set).
quoteLabels <- function(labels, separators = TRUE) {
  bare <- nzchar(labels) & labels == trimws(labels)
  if (separators) {
    bare <- bare & !grepl(",|\\s(?i:or)\\s", labels, perl = TRUE) &
      !grepl("^\\{.*\\}$", labels)
  }
  ifelse(is.na(labels) | bare, labels, paste0("\"", labels, "\""))
}

formatSplit <- function(cue) {
  switch(cue@kind,
    numeric = formatNumber(cue@split),
    time = formatTime(cue@split, cue@proto),
    paste(formatLabels(quoteLabels(cue@label)), collapse = " or ")
  )
}

# A variable in words: in backticks when it starts with a space, which a
# sentence would lose.
formatName <- function(name) {
  if (grepl("^\\s", name) && !grepl("`", name, fixed = TRUE)) paste0("`", name, "`") else name
}

# A cue's test in words: "glu >= 123.5", "thal == rd", "thal is rd or fd".
cueCondition <- function(cue) {
  if (cue@kind == "constant") return("always")
  if (cue@test == "==" && length(cue@label) > 1L) {
    return(paste(formatName(cue@name), "is", formatSplit(cue)))
  }
  paste(formatName(cue@name), cue@test, formatSplit(cue))
}

# A class in words, quoted when its spaces at an end would be lost or it
# holds what ends a sentence ("yes. If asked", "yes, if asked").
classWords <- function(crit, pred) {
  label <- className(crit, pred)
  if (grepl("[.;,]\\s*(?i:if|otherwise|always)\\b|[\r\n]", label, perl = TRUE)) {
    return(paste0("\"", label, "\""))
  }
  quoteLabels(label, separators = FALSE)
}

cueSentence <- function(cue, crit) {
  sprintf("If %s, predict %s", cueCondition(cue), classWords(crit, cue@pred))
}

# The tree in words, one sentence a level and one for the default class.
treeSentences <- function(tree) {
  crit <- tree@criterion
  cues <- tree@vostcues
  if (isConstantTree(cues)) {
    pred <- if (length(cues)) cues[[1L]]@pred else 1
    return(sprintf("Always predict %s", classWords(crit, pred)))
  }
  c(vapply(cues, cueSentence, "", crit = crit),
    sprintf("Otherwise, predict %s", classWords(crit, defaultPred(cues))))
}

#' A tree in words
#'
#' The sentences [show()][show-methods] prints, one a level and one for the
#' cases no cue takes, each ending with a period: "If glu >= 123.5, predict
#' Yes.", ..., "Otherwise, predict No.". A tree without a real cue is one
#' sentence, "Always predict Yes." (no cues) or "Always predict No." (the cue
#' that takes every case). Thresholds are written with the digits that give
#' them back exactly, dates and date-times as `format()` writes them (but
#' fractions of a second with as many digits as give them back, and a date
#' with a fraction of a day as its number of days), level
#' sets as "thal is rd or fd". What would not read back as it stands is
#' written in double quotes: a level that is empty, has a space at an end,
#' holds a comma or " or " or is in braces, and a class that is empty, has
#' a space at an end or holds what ends a sentence ("yes, if asked"); a
#' variable whose name starts with a space is written in backticks.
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
