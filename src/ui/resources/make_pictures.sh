#!/bin/sh
# Draws the window's pictures with ImageMagick. Every picture is drawn on a 0..100
# grid at 400 x 400 pixels and scaled down, which gives smooth edges at 16-32 pixels.
# Run from this folder; the PNG files are committed, so this is needed only to change them.
set -e
IM=${IM:-convert-im6.q16}

# pic <file> <size> <mvg drawing on the 0..100 grid>
pic() {
    mkdir -p "$(dirname "$1")"
    $IM -size 400x400 xc:none -draw "scale 4,4 $3" -filter Lanczos -resize "$2x$2" \
        -define png:exclude-chunks=date,time -strip "PNG32:$1"
}

# Shapes shared by several pictures.
cross='stroke-linecap round stroke #ffffff stroke-width 11 line 33,33 67,67 line 67,33 33,67'
tick='fill none stroke-linecap round stroke-linejoin round path "M 22,52 L 42,72 L 80,30"'
cylinder='fill #3f6fb5 stroke #1f3f75 stroke-width 3 path "M 18,26 L 18,74 A 32,11 0 0 0 82,74 L 82,26 Z" fill #7fa7e0 ellipse 50,26 32,11 0,360 fill none stroke #c8daf5 stroke-width 2.5 path "M 20,45 A 30,10 0 0 0 80,45" path "M 20,62 A 30,10 0 0 0 80,62"'
arrow_right='path "M 12,40 L 52,40 L 52,20 L 90,50 L 52,80 L 52,60 L 12,60 Z"'
arrow_left='path "M 88,40 L 48,40 L 48,20 L 10,50 L 48,80 L 48,60 L 88,60 Z"'
clock_hands='stroke #202020 stroke-linecap round stroke-width 7 line 50,55 50,32 line 50,55 67,64'

# Progress list states (image list order: 0 failed, 1 running, 2 done, 3 stopwatch).
pic list/0.png 16 "fill #d42020 stroke #8a0000 stroke-width 4 circle 50,50 50,92 $cross"
pic list/1.png 16 "fill #2a6fdb stroke #123f8f stroke-width 5 stroke-linejoin round $arrow_right"
pic list/2.png 16 "stroke #1c9a2c stroke-width 18 $tick"
pic list/3.png 16 "fill #606060 roundrectangle 42,2 58,14 3,3 stroke #404040 stroke-width 7 stroke-linecap round line 80,22 88,14 fill #ffffff stroke #404040 stroke-width 8 circle 50,57 50,93 $clock_hands"

# Start page.
pic buttons/backup.png 32 "$cylinder fill #2ea043 stroke #14632a stroke-width 3 stroke-linejoin round path \"M 62,40 L 86,40 L 86,62 L 97,62 L 74,92 L 51,62 L 62,62 Z\""
pic buttons/restore.png 32 "$cylinder fill #f0a020 stroke #9a5a00 stroke-width 3 stroke-linejoin round path \"M 62,92 L 86,92 L 86,70 L 97,70 L 74,40 L 51,70 L 62,70 Z\""
pic buttons/service.png 32 "$cylinder stroke #505050 stroke-width 10 line 72,48 72,96 line 48,72 96,72 line 55,55 89,89 line 89,55 55,89 fill #505050 stroke none circle 72,72 72,91 fill #e8e8e8 circle 72,72 72,80"
pic buttons/autosave.png 32 "fill #ffffff stroke #2a6fdb stroke-width 8 circle 50,50 50,92 stroke #2a6fdb stroke-width 4 line 50,14 50,22 line 50,78 50,86 line 14,50 22,50 line 78,50 86,50 stroke #202020 stroke-linecap round stroke-width 7 line 50,50 50,27 line 50,50 68,60 fill #d42020 stroke none circle 50,50 50,56"
pic buttons/info.png 32 "fill #2a6fdb stroke #123f8f stroke-width 4 circle 50,50 50,94 fill #ffffff stroke none circle 50,28 50,36 roundrectangle 42,42 58,80 4,4"
pic buttons/quit.png 32 "fill #d42020 stroke #8a0000 stroke-width 4 circle 50,50 50,94 fill none stroke #ffffff stroke-width 9 stroke-linecap round path \"M 35,32 A 24,24 0 1 0 65,32\" line 50,22 50,50"

# Navigation.
pic buttons/forward.png 20 "fill #2ea043 stroke #14632a stroke-width 5 stroke-linejoin round $arrow_right"
pic buttons/back.png 20 "fill #2a6fdb stroke #123f8f stroke-width 5 stroke-linejoin round $arrow_left"
pic buttons/finish.png 20 "stroke #404040 stroke-width 7 stroke-linecap round line 14,8 14,96 stroke #202020 stroke-width 3 fill #ffffff rectangle 18,10 88,56 fill #202020 stroke none rectangle 18,10 36,25 rectangle 54,10 71,25 rectangle 36,25 54,41 rectangle 71,25 88,41 rectangle 18,41 36,56 rectangle 54,41 71,56"
pic buttons/cancel.png 20 "fill #d42020 stroke #8a0000 stroke-width 5 circle 50,50 50,93 $cross"

# Program icon and the two frames of the busy animation (shown alternately while an
# operation runs).
pic tray/idle.png 32 "$cylinder fill #2ea043 stroke #ffffff stroke-width 4 circle 74,74 74,98 fill none stroke #ffffff stroke-width 8 stroke-linecap round stroke-linejoin round path \"M 62,75 L 71,84 L 87,64\""
pic tray/busy.png 32 "$cylinder fill #f0a020 stroke #ffffff stroke-width 4 circle 74,74 74,98 fill #ffffff stroke none circle 63,75 63,80 circle 74,75 74,80 circle 85,75 85,80"
pic tray/busy2.png 32 "$cylinder fill #ffd24a stroke #ffffff stroke-width 4 circle 74,74 74,98 fill #b86a00 stroke none circle 63,75 63,80 circle 74,75 74,80 circle 85,75 85,80"
# The mark of an automatic backup that went wrong: the program icon with a warning sign.
pic tray/warning.png 32 "$cylinder fill #d42020 stroke #ffffff stroke-width 4 stroke-linejoin round path \"M 74,46 L 99,97 L 49,97 Z\" fill #ffffff stroke none roundrectangle 70.5,60 77.5,83 3,3 circle 74,90 74,94"
