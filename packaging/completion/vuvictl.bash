# bash completion for vuvictl                               -*- shell-script -*-
# Stands alone: uses no helper of the bash-completion package.

_vuvictl() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="reset cls video cursor-style text-cursor graphics-cursor print graphics keys image pack text run ports help"
  local global="--port --simulate --quiet --timestamps --echo --help --version"
  local picture="--fit --threshold --dither --invert"

  case $prev in
    --port | -p)
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      if [[ -z $cur ]]; then
        # Only devices that exist: a pattern that matches nothing is no offer.
        local device
        for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
          [[ -e $device ]] && COMPREPLY+=("$device")
        done
      fi
      # The devices of the running simulators, from the folder they register
      # in, where it is the user's own.
      local folder=/tmp/kwelosim-$EUID entry
      [[ $XDG_RUNTIME_DIR == /* ]] && folder=$XDG_RUNTIME_DIR/kwelosim
      if [[ -d $folder && ! -L $folder && -O $folder ]]; then
        for entry in "$folder"/*; do
          [[ -L $entry && -d /proc/${entry##*/} ]] && COMPREPLY+=($(compgen -W "$(readlink "$entry")" -- "$cur"))
        done
      fi
      return ;;
    --format) COMPREPLY=($(compgen -W "hex c bin ascii png" -- "$cur")); return ;;
    --dither) COMPREPLY=($(compgen -W "floyd-steinberg atkinson ordered" -- "$cur")); return ;;
    -o | --output)
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --threshold | --interval | --row) return ;;
  esac

  # The command is the first word that is neither an option nor --port's value.
  local i command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --port | -p) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$global" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  local options="--port --simulate --quiet --timestamps --echo" words="" files=""
  case $command in
    video) words="normal inverse" ;;
    cursor-style) words="off underline blink" ;;
    keys) options+=" --watch --interval" ;;
    image) options+=" $picture --changed"; files=1 ;;
    pack) options+=" $picture --format --output"; files=1 ;;
    text) options+=" --row --clear" ;;
    run) options+=" --keep-going"; files=1 ;;
    ports) options+=" --json" ;;
    help) words=$commands ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -n $words ]]; then
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
  elif [[ -n $files ]]; then
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
} &&
  complete -o filenames -F _vuvictl vuvictl
