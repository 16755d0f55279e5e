# The command line a fresh `zsh -f` makes of LINE followed by a Tab, with
# FPATH_DIR first in fpath and compinit run, as the README tells a user to:
#
#   zsh -f zsh_complete.zsh FPATH_DIR LINE
zmodload zsh/zpty || exit 2
dir=$1 line=$2
buf=$(mktemp "${TMPDIR:-/tmp}/tolvane-zsh-XXXXXX")
zpty z "TERM=dumb zsh -f -i"
zpty -w z "fpath=(${(q)dir} \$fpath); autoload -Uz compinit && compinit -u -D"
# Ctrl-G writes the edited line to a file once the Tab has done its work.
zpty -w z "dump() { print -r -- \"\$BUFFER\" >${(q)buf} }; zle -N dump; bindkey '^G' dump"
zpty -w -n z "$line"$'\t'
for i in {1..100}; do
  zpty -w -n z $'\C-g'
  sleep 0.1
  [[ -s $buf ]] && break
done
zpty -d z
cat $buf
rm -f $buf
