#!/bin/sh
# One task of a KVT sequence: arguments FRAMES SCENE LOG_PATTERN, then the task's command
# line. FRAMES is the array's first frame (this task renders FRAMES + SLURM_ARRAY_TASK_ID), or
# "frames:" and every task's frames, tasks separated by ';' and frames by ',' (this task
# renders its own one after another, and stops at the first whose command fails).
first=$1 scene=$2 pattern=$3
shift 3
task=${SLURM_ARRAY_TASK_ID:?not run as a task of a job array}

# Each word is filled by scanning it once, left to right, so that a placeholder's value (a
# scene path holding "{frame}", say) is never filled again.
# fill TEXT KEYS: TEXT with {frame} (and, for KEYS "all", {scene} and {log}) replaced.
fill() {
  text=$1 filled=
  while :; do
    case $text in *'{'*) ;; *) break ;; esac
    before=${text%%'{'*}
    filled=$filled$before
    text=${text#"$before"}
    case $2:$text in
      frame:'{frame}'* | all:'{frame}'*) filled=$filled$frame text=${text#'{frame}'} ;;
      all:'{scene}'*) filled=$filled$scene text=${text#'{scene}'} ;;
      all:'{log}'*) filled=$filled$log text=${text#'{log}'} ;;
      *) filled=$filled'{' text=${text#'{'} ;;
    esac
  done
  filled=$filled$text
}

# render FRAME WORDS...: the words, filled for the frame, run in place of this shell.
render() {
  frame=$1
  shift
  fill "$pattern" frame
  log=$filled
  count=$#
  while [ "$count" -gt 0 ]; do
    fill "$1" all
    shift
    set -- "$@" "$filled"
    count=$((count - 1))
  done
  exec "$@"
}

case $first in
frames:*)
  rest=${first#frames:}
  while [ "$task" -gt 0 ]; do
    rest=${rest#*;}
    task=$((task - 1))
  done
  frames=${rest%%;*},
  while [ -n "$frames" ]; do
    (render "${frames%%,*}" "$@") || exit
    frames=${frames#*,}
  done
  exit 0
  ;;
esac
render $((first + task)) "$@"
