# Copyright (c) 2026 The mensagens developers
# MIT License (see LICENSE in the project)
"""What the modules share: the command's JSON lines read, and its reasons."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The exit statuses of `mensagens load`.
EXIT_OK = 0
EXIT_FAILED = 1
EXIT_REFUSED = 2
EXIT_NO_BOARD = 3
EXIT_INTERRUPTED = 130


def read_events(stdout):
    """Every line of standard output that is a JSON object, and the lines that are not."""
    events = []
    other = []
    for line in stdout.splitlines():
        if not line.strip():
            continue
        try:
            event = json.loads(line)
        except ValueError:
            other.append(line)
            continue
        if isinstance(event, dict):
            events.append(event)
        else:
            other.append(line)
    return events, other


def reason(stderr):
    """The program's own complaint from standard error, without the usage text that follows it
    (its first line begins with "usage:", or "uso:" when the host speaks Portuguese)."""
    lines = []
    for line in stderr.splitlines():
        if line.startswith(('usage:', 'uso:')):
            break
        if line.strip():
            lines.append(line.strip())
    return ' '.join(lines)


def board_label(event):
    """A board's serial number, or its device when the chip has none."""
    if event.get('board'):
        return event['board']
    return '(no serial) %s' % event.get('device', '?')


def boards_of(events):
    """Each board's event with its messages, in the order the boards finished.

    Messages are matched to their board by its device, which every board has;
    a board whose board event never came still appears, from its messages.
    """
    boards = []
    by_device = {}

    def entry(event):
        device = event.get('device')
        if device not in by_device:
            by_device[device] = {'board': event.get('board'), 'device': device, 'messages': []}
            boards.append(by_device[device])
        return by_device[device]

    for event in events:
        kind = event.get('event')
        if kind == 'message':
            message = dict((key, value) for key, value in event.items() if key not in ('event', 'board', 'device'))
            entry(event)['messages'].append(message)
        elif kind == 'board':
            board = entry(event)
            for key, value in event.items():
                if key != 'event':
                    board[key] = value
    for board in boards:
        board['changed_numbers'] = changed_numbers(board['messages'])
    return boards


def changed_numbers(messages):
    """The numbers a board was sent (or, in a check, would be), once each, in list order."""
    numbers = []
    for message in messages:
        if message.get('result') in ('loaded', 'would-load') and message.get('number') not in numbers:
            numbers.append(message.get('number'))
    return numbers


def summary_of(events):
    """The last summary event, or None when the command wrote none."""
    found = None
    for event in events:
        if event.get('event') == 'summary':
            found = event
    return found


def diff_of(board, check):
    """What changes on one board, for Ansible's diff: a line per message sent."""
    verb = 'would change' if check else 'changed'
    numbers = board['changed_numbers']
    lines = ['board %s (%s): %s %s' % (board_label(board), board.get('device'), plural(len(numbers), 'number'), verb)]
    for message in board['messages']:
        if message.get('result') not in ('loaded', 'would-load'):
            continue
        lines.append('+ %03d  %s  %s bytes  sha256 %s' % (message.get('number', 0), message.get('file', ''),
                                                          message.get('bytes', '?'),
                                                          str(message.get('sha256', ''))[:16]))
    return {'prepared': '\n'.join(lines) + '\n'}


def plural(count, word):
    return '%d %s%s' % (count, word, '' if count == 1 else 's')
