#!/usr/bin/env bash
# The benchmarks' desktop: what a person's screen shows while they record it. A terminal scrolling
# about 45 lines a second of varied text (source lines of the system's C headers, each with a
# counter) and a small video (480x270, noise over moving test shapes) playing in a window beside
# it, on the X display given. Runs until it gets SIGTERM or SIGINT, then stops both windows.
#
#   desktop-scene.sh DISPLAY [FOLDER]
#
# FOLDER (a new temporary folder by default) holds the generated clip and the windows' logs.
# Needs xterm, ffmpeg (for ffplay) and perl. Started by the benchmarks (bench/scene/desktop_scene.h)
# in a process group of its own; usable by hand beside any Xvfb display:
#   Xvfb :57 -screen 0 1920x1080x24 & bench/scene/desktop-scene.sh :57
set -euo pipefail

display=${1:?usage: desktop-scene.sh DISPLAY [FOLDER]}
folder=${2:-$(mktemp -d -t desktop-scene.XXXXXX)}
mkdir -p "$folder"
export DISPLAY=$display
lines_per_second=${SCENE_LINES_PER_SECOND:-45}

for program in xterm ffplay ffmpeg perl; do
  command -v "$program" >/dev/null || { echo "desktop-scene: $program is missing" >&2; exit 2; }
done

# Ten seconds of video, looped: shapes moving over a gradient with grain that changes every
# picture, so that the whole window changes as a real video's does.
clip=$folder/scene-clip.mp4
if [[ ! -s $clip ]]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "testsrc2=size=480x270:rate=30,noise=alls=14:allf=t+u" -t 10 \
    -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p "$clip"
fi

# The terminal's text: lines of the headers in turn, paced on the clock (not on the terminal).
text=$folder/scene-text.pl
cat >"$text" <<'PERL'
use strict;
use Time::HiRes qw(time sleep);
$| = 1;
my $rate = $ARGV[0];
my @files = sort(glob("/usr/include/*.h"), glob("/usr/include/*/*.h"));
@files = ($0) unless @files;
my $start = time;
my $n = 0;
while (1) {
  for my $file (@files) {
    open(my $in, '<', $file) or next;
    while (my $line = <$in>) {
      chomp $line;
      $line =~ s/\t/    /g;
      printf "%7d %-28.28s %s\n", $n, substr($file, 13), substr($line, 0, 90);
      ++$n;
      my $wait = $start + $n / $rate - time;
      sleep($wait) if $wait > 0;
    }
    close $in;
  }
}
PERL

pids=()
stop() {
  trap - TERM INT EXIT
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap 'stop; exit 0' TERM INT
trap stop EXIT

xterm -geometry 120x44+0+40 -fa "DejaVu Sans Mono" -fs 10 -bg "#1e1e1e" -fg "#d0d0d0" \
  -title "scene-terminal" -class SceneTerminal -e perl "$text" "$lines_per_second" \
  >"$folder/scene-xterm.log" 2>&1 &
pids+=($!)
SDL_AUDIODRIVER=dummy ffplay -loglevel error -nostats -an -loop 0 -noborder \
  -left 1200 -top 420 -x 480 -y 270 -window_title scene-video "$clip" \
  >"$folder/scene-ffplay.log" 2>&1 &
pids+=($!)

# Either window ending on its own ends the scene (the benchmark notices it is gone).
wait -n
echo "desktop-scene: a window ended on its own" >&2
exit 1
