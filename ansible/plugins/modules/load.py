#!/usr/bin/python
# Copyright (c) 2026 The mensagens developers
# MIT License (see LICENSE in the project)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: load
short_description: Load a list of voice messages into the message boards of a host
version_added: "1.20.0"
description:
  - Runs C(mensagens load --json) on the host, which loads every message of a
    list into one or more message boards attached to it, each board on its
    own, and reads the events it writes.
  - By default only the messages that differ from what the host's record says
    a board holds are sent (C(--changed-only)), so a second run with the same
    files changes nothing and reports C(changed=false).
  - The record knows only what went through this host's record folder. A board
    loaded elsewhere, or by another host, is not known to be changed; use
    I(erase_first) to make a board hold exactly the list whatever it held.
  - A board that fails fails the task with the board's own error; the other
    boards of the host are loaded all the same. A list or file that would be
    refused, or a board that is missing, fails the task before anything is sent.
options:
  list:
    description:
      - The message list to load, looked up from I(chdir).
      - C(kiru.cfg) when not given.
    type: path
  chdir:
    description:
      - The folder the command runs in, where the list and its message files
        are.
    type: path
  serial:
    description:
      - The boards whose FTDI chips have these USB serial numbers.
      - Mutually exclusive with I(device) and I(all).
    type: list
    elements: str
  device:
    description:
      - The boards at these device paths.
      - Mutually exclusive with I(serial) and I(all).
    type: list
    elements: str
  all:
    description:
      - Every free FTDI device attached to the host.
      - Without I(serial), I(device) or I(all) exactly one FTDI device may be
        attached.
    type: bool
    default: false
  changed_only:
    description:
      - Send only the messages whose numbers the record does not show holding
        the same content. A board without a serial number or without a record
        is loaded whole.
    type: bool
    default: true
  erase_first:
    description:
      - Erase each board before loading it, so that it holds exactly the list.
        Every message then counts as changed.
    type: bool
    default: false
  retries:
    description:
      - How many more times a failed message is sent (the command's default is
        1).
    type: int
  strict:
    description:
      - The list check's warnings refuse the load too.
    type: bool
    default: false
  record:
    description:
      - The folder of the boards' records on the host (C(--record)). Without
        it the command's own default applies (C(MENSAGENS_RECORD), else the
        user's state folder).
    type: path
  executable:
    description:
      - The program to run, looked up in the host's C(PATH), or a path to it.
      - C(mensagens-sim) loads simulated boards instead, for rehearsals; see
        I(boards) and I(sim_args).
    type: str
    default: mensagens
  boards:
    description:
      - For C(mensagens-sim) only, the folders of the simulated boards, each
        given as C(--board DIR). A board's serial number is its folder's name.
    type: list
    elements: path
  sim_args:
    description:
      - For C(mensagens-sim) only, further arguments put after the I(boards),
        such as C(--fault NAME=VALUE). A fault applies to the board given last;
        put C(--board DIR) in here too to give a fault to another board.
    type: list
    elements: str
attributes:
  check_mode:
    support: full
    details: The command runs with C(--check), which reads and checks every
      file and opens no board, and tells what each board would be sent.
  diff_mode:
    support: full
    details: Each board that changes (or would) gives the numbers it is sent,
      with their files, sizes and hashes.
notes:
  - Needs the C(mensagens) package (or C(mensagens-sim)) on the host, at the
    version of this collection.
  - The command's exit status 2 (a wrong option, or the list or one of its
    files would be refused) and 3 (no board, a chosen board absent or held)
    fail the task with the command's reason; nothing was sent then.
author:
  - The mensagens developers
'''

EXAMPLES = r'''
- name: Load the shop's list into every board plugged into the host
  mensagens.boards.load:
    chdir: /srv/mensagens/messages
    all: true

- name: Load two boards chosen by serial number, whatever the record says
  mensagens.boards.load:
    chdir: /srv/mensagens/messages
    list: natal.cfg
    serial: [FT4XK2LA, FT4XK2LB]
    changed_only: false
    retries: 2

- name: Rehearse on two simulated boards, the second with a fault
  mensagens.boards.load:
    chdir: /srv/mensagens/messages
    executable: mensagens-sim
    boards: [/tmp/rehearsal/loja-a, /tmp/rehearsal/loja-b]
    sim_args: [--fault, change-echo-at=10]
    all: true
    record: /tmp/rehearsal/record
'''

RETURN = r'''
changed:
  description: Whether any message was sent to a board, or in check mode
    would be.
  returned: always
  type: bool
rc:
  description: The command's exit status (0 every board loaded, 1 a board
    failed, 2 refused, 3 no board, 130 interrupted).
  returned: when the command ran
  type: int
  sample: 0
cmd:
  description: The command that ran.
  returned: always
  type: list
  elements: str
  sample: [mensagens, load, --json, --no-progress, --all, --changed-only]
boards:
  description: Each board's result, in the order the boards finished.
  returned: when the command ran
  type: list
  elements: dict
  contains:
    board:
      description: The board's serial number, null when its chip has none.
      type: str
      sample: FT4XK2LA
    device:
      description: The board's device.
      type: str
      sample: /dev/ttyUSB0
    result:
      description: C(loaded), C(failed), C(unchanged) (nothing needed
        sending), or in check mode C(would-load).
      type: str
      sample: loaded
    loaded:
      description: How many messages were sent (or would be).
      type: int
    failed:
      description: How many messages failed.
      type: int
    skipped:
      description: How many messages were not sent after one failed.
      type: int
    unchanged:
      description: How many messages were not sent because the record shows
        the board holding them already (with I(changed_only)).
      type: int
    error:
      description: Why the board failed.
      type: str
      returned: when result is failed
    record:
      description: False when the board's record could not be written.
      type: bool
      returned: when the record could not be written
    changed_numbers:
      description: The message numbers sent to the board (or that would be).
      type: list
      elements: int
      sample: [2, 3]
    messages:
      description: Each message of the list for this board, in the list's
        order.
      type: list
      elements: dict
      contains:
        number:
          description: The board's message number.
          type: int
        file:
          description: The message file, as the list names it.
          type: str
        bytes:
          description: The size of the payload the board receives.
          type: int
        sha256:
          description: The SHA-256 of that payload.
          type: str
        result:
          description: C(loaded), C(failed), C(skipped), C(unchanged), or in
            check mode C(would-load).
          type: str
        attempts:
          description: How many times it was sent.
          type: int
        error:
          description: Why it failed.
          type: str
          returned: when result is failed
summary:
  description: The command's closing event.
  returned: when the command ran
  type: dict
  sample: {"event": "summary", "boards": 2, "failed_boards": 0, "changed": true, "exit": 0}
stderr_lines:
  description: What the command said on standard error (the list check's
    warnings, notes about the record).
  returned: when the command ran
  type: list
  elements: str
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.mensagens.boards.plugins.module_utils.events import (
    EXIT_FAILED, EXIT_INTERRUPTED, EXIT_NO_BOARD, EXIT_OK, EXIT_REFUSED,
    board_label, boards_of, diff_of, read_events, reason, summary_of)


def command_of(module, executable):
    params = module.params
    cmd = [executable, 'load']
    if params['list']:
        cmd.append(params['list'])
    for board in params['boards'] or []:
        cmd += ['--board', board]
    cmd += params['sim_args'] or []
    # Standard error is no terminal here, but a progress line has no place in a task's result.
    cmd += ['--json', '--no-progress']
    if params['all']:
        cmd.append('--all')
    for serial in params['serial'] or []:
        cmd += ['--serial', serial]
    for device in params['device'] or []:
        cmd += ['--device', device]
    if params['changed_only']:
        cmd.append('--changed-only')
    if params['erase_first']:
        cmd.append('--erase-first')
    if params['retries'] is not None:
        cmd += ['--retries', str(params['retries'])]
    if params['strict']:
        cmd.append('--strict')
    if params['record']:
        cmd += ['--record', params['record']]
    if module.check_mode:
        cmd.append('--check')
    return cmd


def find_executable(module):
    executable = module.params['executable']
    if os.sep in executable:
        return executable
    return module.get_bin_path(executable, required=True)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            list=dict(type='path'),
            chdir=dict(type='path'),
            serial=dict(type='list', elements='str'),
            device=dict(type='list', elements='str'),
            all=dict(type='bool', default=False),
            changed_only=dict(type='bool', default=True),
            erase_first=dict(type='bool', default=False),
            retries=dict(type='int'),
            strict=dict(type='bool', default=False),
            record=dict(type='path'),
            executable=dict(type='str', default='mensagens'),
            boards=dict(type='list', elements='path'),
            sim_args=dict(type='list', elements='str'),
        ),
        mutually_exclusive=[('serial', 'device', 'all')],
        supports_check_mode=True,
    )
    if module.params['retries'] is not None and module.params['retries'] < 0:
        module.fail_json(msg='retries cannot be negative', changed=False)
    chdir = module.params['chdir']
    if chdir and not os.path.isdir(chdir):
        module.fail_json(msg='chdir %s is not a folder on the host' % chdir, changed=False)

    cmd = command_of(module, find_executable(module))
    rc, stdout, stderr = module.run_command(cmd, cwd=chdir)
    events, other = read_events(stdout)
    boards = boards_of(events)
    summary = summary_of(events)
    result = dict(cmd=cmd, rc=rc, boards=boards, summary=summary, stderr_lines=stderr.splitlines())
    if summary is not None:
        result['changed'] = bool(summary.get('changed'))
    else:
        result['changed'] = any(board['changed_numbers'] for board in boards)
    if module._diff:
        result['diff'] = [diff_of(board, module.check_mode) for board in boards if board['changed_numbers']]

    for board in boards:
        if board.get('record') is False:
            module.warn('the record of board %s could not be written: what it holds now is not known to '
                        'later loads' % board_label(board))

    if rc in (EXIT_REFUSED, EXIT_NO_BOARD):
        what = 'refused' if rc == EXIT_REFUSED else 'found no board to load'
        module.fail_json(msg='mensagens load %s (exit %d), nothing was sent: %s'
                         % (what, rc, reason(stderr) or 'no reason given'), **result)
    if rc == EXIT_INTERRUPTED:
        module.fail_json(msg='mensagens load was interrupted: %s' % (reason(stderr) or 'no reason given'),
                         **result)
    failed = [board for board in boards if board.get('result') == 'failed']
    if rc == EXIT_FAILED or failed:
        if failed:
            msg = '; '.join('board %s (%s) failed: %s' % (board_label(board), board.get('device'),
                                                           board.get('error') or 'no reason given')
                            for board in failed)
        else:
            msg = 'mensagens load failed (exit 1): %s' % (reason(stderr) or 'no reason given')
        module.fail_json(msg=msg, **result)
    if rc != EXIT_OK:
        module.fail_json(msg='mensagens load ended with exit status %d: %s' % (rc, reason(stderr) or stdout.strip()),
                         **result)
    if summary is None:
        module.fail_json(msg='mensagens load wrote no summary event; is %s a version with load --json?'
                         % cmd[0], unexpected_output=other, **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
