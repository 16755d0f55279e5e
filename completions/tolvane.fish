# fish completion for tolvane: command words, each command's flags, the values
# of --platform, --status and --kind, and file paths where a path goes.

set -l commands login logout whoami init push publish release games ls create update media open version help
set -l push_words push publish release

complete -c tolvane -f
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a login -d 'Sign in (browser approval) or save a personal token'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a logout -d 'Sign out'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a whoami -d 'Show who is signed in'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a init -d 'Set the project up and write tolvane.json'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a "push publish release" -d 'Upload builds and make a release'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a "games ls" -d 'List your games'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a create -d 'Create a game'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a update -d 'Change the game page'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a media -d 'Upload images to the game page'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a open -d 'Print the address of a game page'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a version -d 'Print the version'
complete -c tolvane -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the usage text'

# Global flags.
complete -c tolvane -l json -d 'Machine-readable output'
complete -c tolvane -l api -x -d 'Service API base'
complete -c tolvane -l help -d 'Print the usage text'

# login
complete -c tolvane -n "__fish_seen_subcommand_from login" -l token -x -d 'Personal token, - reads standard input'
complete -c tolvane -n "__fish_seen_subcommand_from login" -l no-browser -d 'Do not open the browser'

# init
complete -c tolvane -n "__fish_seen_subcommand_from init update" -l title -x -d 'Title'
complete -c tolvane -n "__fish_seen_subcommand_from init create" -l slug -x -d 'Identifier in addresses'
complete -c tolvane -n "__fish_seen_subcommand_from init update" -l tagline -x -d 'One line under the title'
complete -c tolvane -n "__fish_seen_subcommand_from init update" -l tags -x -d 'Tags, comma-separated'
complete -c tolvane -n "__fish_seen_subcommand_from init update" -l engine -x -d 'Engine'
complete -c tolvane -n "__fish_seen_subcommand_from init update" -l description-file -r -F -d 'Markdown description'

# push, publish, release: build paths are files or folders.
complete -c tolvane -n "__fish_seen_subcommand_from $push_words media" -F
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l version -x -d 'Release version'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l notes -x -d 'Release notes'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l notes-file -r -F -d 'Release notes from a file'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l platform -x -a 'windows macos linux web android gba' -d 'Platform of every path'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l arch -x -d 'Architecture of every path'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l exec -x -d 'Executable inside every path'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words update media" -l game -x -d 'Game slug'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l beta -d 'Beta channel'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l draft -d 'Save as a draft'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l publish-game -d 'Publish the game page too'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l dry-run -d 'Show the plan, change nothing'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l skip-existing -d 'End with status 0 when the version is already out'
complete -c tolvane -n "__fish_seen_subcommand_from $push_words" -l ignore -x -d 'Patterns left out of packed folders'

# update
complete -c tolvane -n "__fish_seen_subcommand_from update" -l from-manifest -d "Send the manifest's page details"
complete -c tolvane -n "__fish_seen_subcommand_from update" -l website -x -d 'Web site'
complete -c tolvane -n "__fish_seen_subcommand_from update" -l accent -x -d 'Accent colour, #rgb or #rrggbb'
complete -c tolvane -n "__fish_seen_subcommand_from update" -l controls -x -d 'How the game is played'
complete -c tolvane -n "__fish_seen_subcommand_from update" -l github -x -d 'Source repository, owner/name'
complete -c tolvane -n "__fish_seen_subcommand_from update" -l ai-tools -x -d 'AI tools, comma-separated'
complete -c tolvane -n "__fish_seen_subcommand_from update" -l status -x -a 'published unlisted draft' -d 'Who can see the page'

# media
complete -c tolvane -n "__fish_seen_subcommand_from media" -l kind -x -a 'header cover screenshot' -d 'Kind of image'
