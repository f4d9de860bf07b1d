% Please edit documentation in R/plot.R
\name{plot.fftree}
\alias{plot.fftree}
\title{Plot a fast-and-frugal tree}
\usage{
\method{plot}{fftree}(
  x,
  newdata = NULL,
  what = c("tree", "icons", "performance"),
  main = NULL,
  labels = NULL,
  greyscale = FALSE,
  reference = NULL,
  cex = 1,
  col = NULL,
  ...
)
}
\arguments{
\item{x}{An \code{fftree}.}

\item{newdata}{A data frame with the response and the cues' variables, to
show the tree's figures on these cases beside the training ones.}

\item{what}{The parts to draw, one or more of \code{"tree"} (the cues and exits
with their counts), \code{"icons"} (the icon arrays beside the exits) and
\code{"performance"} (the strip of bars).}

\item{main}{A title; by default the response, its positive class and the
number of cases.}

\item{labels}{Names of the negative and the positive class; by default the
criterion's labels.}

\item{greyscale}{Draw in greys only.}

\item{reference}{Another classifier's figures to compare with: a named
numeric vector or a one-row data frame with \code{sens} and \code{spec} (and
optionally \code{bacc} and \code{mcu}), such as \code{\link[=classStats]{classStats()}} returns.}

\item{cex}{The size of the text, relative to the default; text that does
not fit its box is wrapped or made smaller.}

\item{col}{The colours of the negative and the positive class: two
colours, or a palette function such as \code{\link[grDevices:palettes]{grDevices::hcl.colors()}} that
gives them. The default is Okabe and Ito's blue and orange, which differ
in lightness.}

\item{...}{Unused.}
}
\value{
\code{x}, invisibly.
}
\description{
Draws the cues from top to bottom, each with its exit beside it (the
negative class to the left, the positive to the right) and the default
exit at the bottom. Beside each exit an icon array shows the cases it
takes, one square per case (or per k cases on larger data, as the legend
says), coloured by their true class: in an exit of the positive class the
squares of the positive colour are its hits, the others its false alarms.
Below the tree a strip of bars shows the sensitivity, specificity and
balanced accuracy against chance (0.5, dashed) and against a \code{reference}
(a black mark), and mcu, the mean number of cues used per case, as a share
of the tree's cues (a full bar: every case passes every cue).
}
\details{
With \code{newdata} the tree is scored on those cases as well
(\code{\link[=scoreTree]{scoreTree()}}): every exit shows the new cases' icons in a second column
and their counts, and the strip a second, lighter bar per figure.
}
\examples{
d <- MASS::Pima.tr
tree <- growTree(type ~ ., d)
plot(tree)
plot(tree, newdata = MASS::Pima.te, labels = c("healthy", "diabetes"))
plot(tree, what = c("tree", "performance"), greyscale = TRUE,
     reference = classStats(d$type, predict(tree)))
}
