# fish completion for vuvictl

set -l commands reset cls video cursor-style text-cursor graphics-cursor print graphics keys image pack text run ports help

complete -c vuvictl -f
complete -c vuvictl -n "not __fish_seen_subcommand_from $commands" -a "$commands"

# The devices of the running simulators, from the folder they register in,
# where it is the user's own.
function __vuvictl_simulators
    set -l folder /tmp/kwelosim-(id -u)
    string match -q '/*' -- "$XDG_RUNTIME_DIR"; and set folder $XDG_RUNTIME_DIR/kwelosim
    test -d $folder; and not test -L $folder; and test -O $folder; or return
    for entry in $folder/*
        test -L $entry; and test -d /proc/(basename $entry); and readlink $entry
    end
end

complete -c vuvictl -s p -l port -r -F -a "(__vuvictl_simulators)" -d "Serial device, e.g. /dev/ttyUSB0"
complete -c vuvictl -l simulate -d "A simulated terminal inside the process"
complete -c vuvictl -l quiet -d "No Sende:/Empfangen: lines"
complete -c vuvictl -l timestamps -d "Milliseconds since start before each trace"
complete -c vuvictl -l echo -d "Drop the adapter's echo of each request"
complete -c vuvictl -n "not __fish_seen_subcommand_from $commands" -s h -l help -d "The commands and options"
complete -c vuvictl -n "not __fish_seen_subcommand_from $commands" -s v -l version -d "The version"

complete -c vuvictl -n "__fish_seen_subcommand_from video" -a "normal inverse"
complete -c vuvictl -n "__fish_seen_subcommand_from cursor-style" -a "off underline blink"
complete -c vuvictl -n "__fish_seen_subcommand_from keys" -l watch -d "Print each new key as it comes"
complete -c vuvictl -n "__fish_seen_subcommand_from keys" -l interval -x -d "Milliseconds between polls"
complete -c vuvictl -n "__fish_seen_subcommand_from image pack run" -F
complete -c vuvictl -n "__fish_seen_subcommand_from image pack" -l fit -d "Scale into 84x48"
complete -c vuvictl -n "__fish_seen_subcommand_from image pack" -l threshold -x -d "Black below this luminance (0-255)"
complete -c vuvictl -n "__fish_seen_subcommand_from image pack" -l dither -x -a "floyd-steinberg atkinson ordered"
complete -c vuvictl -n "__fish_seen_subcommand_from image pack" -l invert -d "Swap black and white"
complete -c vuvictl -n "__fish_seen_subcommand_from image" -l changed -d "In a session: only what differs"
complete -c vuvictl -n "__fish_seen_subcommand_from pack" -l format -x -a "hex c bin ascii png"
complete -c vuvictl -n "__fish_seen_subcommand_from pack" -s o -l output -r -F -d "Write to this file"
complete -c vuvictl -n "__fish_seen_subcommand_from text" -l row -x -a "0 1 2 3 4 5"
complete -c vuvictl -n "__fish_seen_subcommand_from text" -l clear -d "CLS first"
complete -c vuvictl -n "__fish_seen_subcommand_from run" -l keep-going -d "Go on after a failed line"
complete -c vuvictl -n "__fish_seen_subcommand_from ports" -l json -d "A JSON list"
complete -c vuvictl -n "__fish_seen_subcommand_from help" -a "$commands"
