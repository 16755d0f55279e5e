# bash completion for tolvane: command words, each command's flags, the
# values of --platform, --status and --kind, and file paths where a path goes.

_tolvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  local i=$((COMP_CWORD - 1))
  # "--flag=value" reaches us as "--flag" "=" "value".
  if [[ $cur == = ]]; then
    cur=""
    prev=${COMP_WORDS[i]}
  elif ((i >= 1)); then
    prev=${COMP_WORDS[i]}
    [[ $prev == = ]] && ((i >= 2)) && prev=${COMP_WORDS[i - 1]}
  fi

  local commands="login logout whoami init push publish release games ls create update media open version help"
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi

  case $prev in
    --platform)
      COMPREPLY=($(compgen -W "windows macos linux web android gba" -- "$cur"))
      return
      ;;
    --status)
      COMPREPLY=($(compgen -W "published unlisted draft" -- "$cur"))
      return
      ;;
    --kind)
      COMPREPLY=($(compgen -W "header cover screenshot" -- "$cur"))
      return
      ;;
    --notes-file | --description-file)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --api | --token | --version | --notes | --arch | --exec | --game | --slug | --title | \
      --tagline | --tags | --engine | --website | --accent | --controls | --github | --ai-tools | \
      --ignore)
      # A value of the user's own.
      COMPREPLY=()
      return
      ;;
  esac

  local flags=""
  case ${COMP_WORDS[1]} in
    login) flags="--token --no-browser" ;;
    init) flags="--title --slug --tagline --tags --engine --description-file" ;;
    push | publish | release)
      flags="--version --notes --notes-file --platform --arch --exec --game --beta --draft --publish-game --dry-run --skip-existing --ignore"
      ;;
    create) flags="--slug" ;;
    update)
      flags="--game --from-manifest --title --tagline --description-file --tags --engine --website --accent --controls --github --ai-tools --status"
      ;;
    media) flags="--kind --game" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$flags --json --api --help" -- "$cur"))
    return
  fi
  case ${COMP_WORDS[1]} in
    push | publish | release | media)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
    *) COMPREPLY=() ;;
  esac
}

complete -F _tolvane tolvane
