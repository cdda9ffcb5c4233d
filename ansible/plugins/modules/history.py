#!/usr/bin/python
# Copyright (c) 2026 The mensagens developers
# MIT License (see LICENSE in the project)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: history
short_description: What the host's record says each message board holds
version_added: "1.20.0"
description:
  - Runs C(mensagens history --json) on the host for each board asked for,
    and returns, per board, every message number the record shows it holding
    (the last load of that number since the last erase, not followed by a
    failed one) and its last erase.
  - For reports and audits; it changes nothing, on the host or on a board, and
    opens no board when boards are chosen by serial number.
  - The record knows only what went through this host's record folder.
options:
  serial:
    description:
      - The boards whose FTDI chips have these USB serial numbers.
      - One of I(serial) and I(device) is required.
    type: list
    elements: str
  device:
    description:
      - The boards attached at these device paths, by their chips' serial
        numbers; for C(mensagens-sim), the folders of simulated boards.
    type: list
    elements: str
  record:
    description:
      - The folder of the boards' records on the host (C(--record)). Without
        it the command's own default applies.
    type: path
  executable:
    description:
      - The program to run, looked up in the host's C(PATH), or a path to it;
        C(mensagens-sim) for the records of simulated boards.
    type: str
    default: mensagens
attributes:
  check_mode:
    support: full
    details: It only reads, so it runs the same in check mode.
  diff_mode:
    support: none
author:
  - The mensagens developers
'''

EXAMPLES = r'''
- name: What the shop's board holds
  mensagens.boards.history:
    serial: [FT4XK2LA]
  register: held

- name: Show each number and its file
  ansible.builtin.debug:
    msg: "{{ item.number }}: {{ item.file }} ({{ item.time }}, from {{ item.host }})"
  loop: "{{ held.boards[0].messages }}"

- name: Boards with no record on this host
  ansible.builtin.debug:
    msg: "{{ held.boards | rejectattr('recorded') | map(attribute='serial') | list }}"
'''

RETURN = r'''
changed:
  description: Always false.
  returned: always
  type: bool
boards:
  description: One entry per board asked for, in the order given (serial
    numbers first).
  returned: always
  type: list
  elements: dict
  contains:
    serial:
      description: The serial number asked for.
      type: str
      returned: when chosen by serial
    device:
      description: The device asked for.
      type: str
      returned: when chosen by device
    recorded:
      description: Whether the host has a record of the board.
      type: bool
    note:
      description: Why there is no record to show (no record of the board,
        a device without a serial number, no record folder).
      type: str
      returned: when recorded is false
    messages:
      description: Each number the board holds, by the record, in number
        order as the command gives them.
      type: list
      elements: dict
      contains:
        number:
          description: The board's message number.
          type: int
        file:
          description: The file it was loaded from.
          type: str
        bytes:
          description: The size of the payload the board received.
          type: int
        sha256:
          description: The SHA-256 of that payload.
          type: str
        time:
          description: When it was loaded (UTC, ISO 8601).
          type: str
        host:
          description: The host that loaded it.
          type: str
    erased:
      description: The board's last erase, with its C(time) and C(host);
        null when the record has none.
      type: dict
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.mensagens.boards.plugins.module_utils.events import read_events, reason

EXIT_NO_RECORD = 1


def history_of(module, executable, option, value):
    cmd = [executable, 'history', option, value, '--json']
    if module.params['record']:
        cmd += ['--record', module.params['record']]
    rc, stdout, stderr = module.run_command(cmd)
    board = {option.lstrip('-'): value, 'recorded': False, 'messages': [], 'erased': None}
    if rc == EXIT_NO_RECORD:
        board['note'] = reason(stderr) or 'no record of the board'
        return board
    if rc != 0:
        module.fail_json(msg='mensagens history %s %s failed (exit %d): %s'
                         % (option, value, rc, reason(stderr) or 'no reason given'), cmd=cmd, rc=rc, changed=False)
    events, other = read_events(stdout)
    if other:
        module.fail_json(msg='mensagens history wrote lines that are not JSON; is %s a version with history?'
                         % executable, unexpected_output=other, cmd=cmd, changed=False)
    board['recorded'] = True
    # A damaged line of the record is skipped with a warning.
    for line in stderr.splitlines():
        if line.strip():
            module.warn(line.strip())
    for event in events:
        if event.get('event') == 'erased':
            board['erased'] = dict((key, val) for key, val in event.items() if key != 'event')
        else:
            board['messages'].append(event)
    return board


def main():
    module = AnsibleModule(
        argument_spec=dict(
            serial=dict(type='list', elements='str'),
            device=dict(type='list', elements='str'),
            record=dict(type='path'),
            executable=dict(type='str', default='mensagens'),
        ),
        required_one_of=[('serial', 'device')],
        supports_check_mode=True,
    )
    executable = module.params['executable']
    if os.sep not in executable:
        executable = module.get_bin_path(executable, required=True)
    boards = [history_of(module, executable, '--serial', serial) for serial in module.params['serial'] or []]
    boards += [history_of(module, executable, '--device', device) for device in module.params['device'] or []]
    module.exit_json(changed=False, boards=boards)


if __name__ == '__main__':
    main()
