#!/usr/bin/env bash
# Fails when a source file includes a folder its library must not include, so the layering of
# the tree cannot quietly decay. Usage: check-layering.sh ROOT QT_WIDGETS_INCLUDE_DIR
#
#   base     includes nothing of ours          archive  base
#   measure  archive, base                     link     archive, base
#   bounds, charts, reports, screen: base, archive, measure, link, bounds and their own folder
#   station  base, archive, measure, link, bounds, publish  (one registrar without windows)
#   publish  base, archive, measure                (the broker's messages, publisher, collector)
#   <x>/draw what <x> may include, and <x>     (drawing on the chart widget, no windows)
#   <x>/ui   any folder but shell/ and app/    cli      any folder but shell/, app/ and */ui/
#   shell    any folder but app/               tools/regsim  nothing of src/ (an independent peer)
# Only */draw/ folders include a */draw/ header besides */ui/, shell/, app/ and cli/. No
# library outside shell/, */ui/, */draw/ and app/ includes a widget (a Qt Widgets header or
# the chart widget).
set -uo pipefail
root=${1:?root of the source tree}
widgets_dir=${2:?Qt Widgets include folder}

ours="base archive measure link bounds publish station charts reports screen shell app cli"
declare -A widget
for f in "$widgets_dir"/*; do widget[$(basename "$f")]=1; done
widget[QtWidgets]=1
widget[qcustomplot.h]=1

allowed_for() { # folder (relative to src) -> allowed top folders, or "*" for any but the listed
    case $1 in
        base) echo "base" ;;
        archive) echo "base archive" ;;
        measure) echo "base archive measure" ;;
        link) echo "base archive link" ;;
        bounds | charts | reports | screen) echo "base archive measure link bounds $1" ;;
        publish) echo "base archive measure publish" ;;
        station) echo "base archive measure link bounds publish station" ;;
        */draw) echo "base archive measure link bounds ${1%/draw}" ;;
        */ui) echo "-shell -app" ;;
        cli) echo "-shell -app -ui" ;;
        shell) echo "-app" ;;
        app) echo "-" ;;
        *) echo "" ;;
    esac
}

status=0
fail() {
    echo "$1: $2"
    status=1
}

check_file() { # path shown-name folder-key widgets-allowed(0/1)
    local path=$1 file=$2 key=$3 widgets_ok=$4 rules line inc top
    rules=$(allowed_for "$key")
    while IFS= read -r line; do
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
            inc=${BASH_REMATCH[1]}
            if [[ $widgets_ok == 0 && ( -n ${widget[$inc]:-} || -n ${widget[${inc#QtWidgets/}]:-} ) ]]; then
                fail "$file" "includes the widget header <$inc>"
            fi
        elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            inc=${BASH_REMATCH[1]}
            [[ $inc == */* ]] || continue
            top=${inc%%/*}
            [[ " $ours " == *" $top "* ]] || continue
            if [[ $key == regsim ]]; then
                fail "$file" "includes \"$inc\": the simulator includes nothing of src/"
            elif [[ $rules == -* ]]; then
                [[ $rules == - ]] && continue
                for r in $rules; do
                    r=${r#-}
                    if [[ $r == ui && $inc == */ui/* ]] || [[ $top == "$r" ]]; then
                        fail "$file" "includes \"$inc\", which $key must not include"
                    fi
                done
            elif [[ " $rules " != *" $top "* ]] || [[ $inc == */ui/* ]] || [[ $inc == */draw/* && $key != */draw ]]; then
                fail "$file" "includes \"$inc\", which $key must not include"
            fi
        fi
    done <"$path"
}

while IFS= read -r -d '' file; do
    rel=${file#"$root"/}
    case $rel in
        src/*)
            dir=${rel#src/}
            dir=${dir%/*}
            if [[ $dir == */ui || $dir == */ui/* ]]; then
                key="${dir%%/*}/ui"
                widgets_ok=1
            elif [[ $dir == */draw || $dir == */draw/* ]]; then
                key="${dir%%/*}/draw"
                widgets_ok=1
            else
                key=${dir%%/*}
                widgets_ok=0
                [[ $key == shell || $key == app ]] && widgets_ok=1
            fi
            ;;
        tools/regsim/*)
            key=regsim
            widgets_ok=0
            ;;
        *) continue ;;
    esac
    check_file "$file" "$rel" "$key" "$widgets_ok"
done < <(find "$root/src" "$root/tools/regsim" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null | sort -z)

exit $status
