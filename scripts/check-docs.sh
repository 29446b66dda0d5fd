#!/usr/bin/env bash
# Runs the shell blocks of README.md, docs/*.md and HACKING.md as a user would paste them:
# in a scratch copy of the tree, with a scratch home, as nobody when started
# as root (so that no claim leans on root's rights). Each document runs in
# one shell, block after block, from the top of the tree; the README's first
# block builds the tool, its install block puts it on PATH for the rest.
#
# A block is a fenced block opened by a line ```sh and closed by ```. The
# line just before the fence may say
#   <!-- not run: REASON -->   the block is skipped, with REASON;
#   <!-- needs: slurm -->      the block runs against a one-node Slurm that
#                              this script starts, or is skipped with the
#                              reason it could not start.
# Any other fence (```console, ```text) is never run.
set -euo pipefail
cd "$(dirname "$0")/.."

docs=(README.md)
for f in docs/*.md HACKING.md; do [ -e "$f" ] && docs+=("$f"); done

# ---- the list of architectures ------------------------------------------------
# The documents name the architectures of cmake/architectures.txt, the list
# the scripts build from: HACKING's table each with its compiler and
# emulator, the README's list each by its Debian name, and neither another.
# shellcheck source=scripts/architectures.sh
source scripts/architectures.sh
listed=$(for a in "${arch_names[@]}"; do echo "$a g++-${arch_triplet[$a]} ${arch_qemu[$a]}"; done | sort)
in_hacking=$(awk -F' *\\| *' '/^\| .* Linux.* \| [a-z0-9]+ \| `g\+\+-/ { gsub(/`/, ""); print $3, $4, $5 }' HACKING.md | sort)
if [ "$listed" != "$in_hacking" ]; then
  echo "check-docs: HACKING.md's platform table and cmake/architectures.txt differ:" >&2
  diff <(echo "$listed") <(echo "$in_hacking") >&2 || true
  exit 1
fi
in_readme=$(sed -n '/^## Other platforms/,/^### /p' README.md | grep -o '([a-z0-9]*)' | tr -d '()' | grep -vx 'amd64\|sh4' | sort)
if [ "$(printf '%s\n' "${arch_names[@]}" | sort)" != "$in_readme" ]; then
  echo "check-docs: README.md's list of platforms and cmake/architectures.txt differ:" >&2
  diff <(printf '%s\n' "${arch_names[@]}" | sort) <(echo "$in_readme") >&2 || true
  exit 1
fi
echo "check-docs: the documents list the ${#arch_names[@]} architectures of cmake/architectures.txt"

scratch=$(mktemp -d)
# munged wants every folder above its socket to be searchable by all.
chmod 755 "$scratch"
pids=()
cleanup() {
  local pid i
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # The daemons are not our children: wait for them by polling, bounded. One
  # that has ended may linger as a zombie where nothing reaps orphans.
  for pid in "${pids[@]}"; do
    for i in $(seq 50); do
      [ -e "/proc/$pid/stat" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The tree as a fresh clone has it, without build trees.
tree=$scratch/tree
home=$scratch/home
mkdir -p "$tree" "$home"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$tree" -xf -
else
  tar --exclude='./build*' -cf - . | tar -C "$tree" -xf -
fi

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$tree" "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# ---- the blocks ---------------------------------------------------------------
# blocks/N.sh holds block N; blocks/N.info its document, line and mark
# (run, skip REASON, or slurm).
mkdir -p "$scratch/blocks"
n=0
for doc in "${docs[@]}"; do
  n=$(awk -v doc="$doc" -v dir="$scratch/blocks" -v n="$n" '
    /^```sh[ \t]*$/ && !inside {
      inside = 1; n++
      mark = "run"
      if (prev ~ /^<!-- not run: .*-->[ \t]*$/) { mark = prev; sub(/^<!-- not run: */, "skip ", mark); sub(/ *-->[ \t]*$/, "", mark) }
      else if (prev ~ /^<!-- needs: slurm -->[ \t]*$/) mark = "slurm"
      printf "%s %d %s\n", doc, NR, mark > (dir "/" n ".info")
      printf "" > (dir "/" n ".sh")
      next
    }
    /^```[ \t]*$/ && inside { inside = 0; next }
    inside { print > (dir "/" n ".sh") }
    { prev = $0 }
    END { if (inside) { print doc ": a ```sh block is not closed" > "/dev/stderr"; exit 1 } print n }
  ' "$doc")
done
total=$n

# ---- a one-node Slurm, when a block needs one ---------------------------------
slurm_reason=""
slurm_env=()
# The daemons fork and write their pid file a moment after they return; the
# id is kept at once, since they delete the file when they end.
keep_pid() {  # pidfile
  local i
  for i in $(seq 100); do
    if [ -s "$1" ]; then pids+=("$(cat "$1")"); return 0; fi
    sleep 0.1
  done
  slurm_reason="no pid file $1"
  return 1
}
start_slurm() {
  local dir=$scratch/slurm host port ctld_port="" d_port="" i
  if [ "$(id -u)" -ne 0 ]; then slurm_reason="its daemons need root"; return 1; fi
  for prog in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd; do
    [ -x "$prog" ] || { slurm_reason="$prog is not installed (packages slurm-wlm, munge)"; return 1; }
  done
  # Short paths: a socket path has at most 108 bytes, and slurmd with a
  # longer one shows the node idle while holding every task.
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 755 "$dir" "$dir/munge"
  if command -v mungekey > /dev/null 2>&1; then
    mungekey --create --keyfile="$dir/munge.key" > /dev/null
  else
    dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
  fi
  chmod 400 "$dir/munge.key"
  timeout 20 /usr/sbin/munged --socket="$dir/munge/socket" --key-file="$dir/munge.key" \
    --pid-file="$dir/munge/pid" --seed-file="$dir/munge/seed" --log-file="$dir/log/munged.log" ||
    { slurm_reason="munged did not start: $(tail -n 1 "$dir/log/munged.log" 2>/dev/null)"; return 1; }
  keep_pid "$dir/munge/pid" || return 1
  # Two free ports, so that another Slurm on this machine is not disturbed.
  for port in $(seq $((20000 + RANDOM % 20000)) 60000); do
    if ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
      if [ -z "$ctld_port" ]; then ctld_port=$port; else d_port=$port; break; fi
    fi
  done
  host=$(hostname -s)
  cat > "$dir/slurm.conf" <<END
ClusterName=docs
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdParameters=config_overrides
MailProg=/bin/true
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=docs Nodes=ALL Default=YES MaxTime=INFINITE State=UP
END
  export SLURM_CONF=$dir/slurm.conf
  timeout 20 /usr/sbin/slurmctld || { slurm_reason="slurmctld did not start: $(tail -n 1 "$dir/log/slurmctld.log")"; return 1; }
  keep_pid "$dir/slurmctld.pid" || return 1
  timeout 20 /usr/sbin/slurmd || { slurm_reason="slurmd did not start: $(tail -n 1 "$dir/log/slurmd.log")"; return 1; }
  keep_pid "$dir/slurmd.pid" || return 1
  for i in $(seq 100); do
    [ "$(timeout 5 sinfo -h -o %T 2> /dev/null)" = idle ] && break
    sleep 0.2
  done
  [ "$(timeout 5 sinfo -h -o %T 2> /dev/null)" = idle ] ||
    { slurm_reason="the node did not become idle: $(tail -n 1 "$dir/log/slurmd.log")"; return 1; }
  slurm_env=("SLURM_CONF=$SLURM_CONF")
  echo "check-docs: a one-node Slurm runs on ports $ctld_port and $d_port"
}
if grep -qx '.* slurm' "$scratch"/blocks/*.info 2> /dev/null; then
  start_slurm || echo "check-docs: no Slurm: $slurm_reason"
fi

# ---- each document in one shell ----------------------------------------------
skipped=0
for doc in "${docs[@]}"; do
  script=$scratch/$(basename "$doc").run
  {
    echo 'set -eo pipefail'
    echo "cd '$tree'"
    echo 'trap '\''echo "check-docs: FAIL: $where: status $? from: $BASH_COMMAND" >&2'\'' ERR'
  } > "$script"
  for i in $(seq "$total"); do
    read -r file line mark reason < "$scratch/blocks/$i.info"
    [ "$file" = "$doc" ] || continue
    if [ "$mark" = skip ]; then
      printf 'echo %q\n' "check-docs: $file:$line skipped: $reason" >> "$script"
      skipped=$((skipped + 1))
    elif [ "$mark" = slurm ] && [ "${#slurm_env[@]}" -eq 0 ]; then
      printf 'echo %q\n' "check-docs: $file:$line skipped: no Slurm: $slurm_reason" >> "$script"
      skipped=$((skipped + 1))
    else
      { echo "where='$file:$line'; echo \"=== check-docs: \$where\""
        cat "$scratch/blocks/$i.sh"
        echo "echo \"=== check-docs: \$where passed\""; } >> "$script"
    fi
  done
  chmod 644 "$script"
  # Every wait is bounded: the document's shell, sbatch --wait with it.
  # OMP_NUM_THREADS, when set, caps nproc and so the builds' jobs.
  timeout 900 "${as_user[@]}" env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    ${OMP_NUM_THREADS:+OMP_NUM_THREADS=$OMP_NUM_THREADS} "${slurm_env[@]}" bash "$script" 2>&1 |
    tee -a "$scratch/log" || true
done

passed=$(grep -c '^=== check-docs: .* passed$' "$scratch/log" || true)
ran=$((total - skipped))
echo "docs: $passed passed, $((ran - passed)) failed, $skipped skipped"
[ "$passed" -eq "$ran" ]
