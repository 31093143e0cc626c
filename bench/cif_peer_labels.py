"""A CIF file as klayout can read it. klayout reads a CIF label (94) as
name, place and an optional number, and stops at the layer name that Magic
writes after the place ("94 name x y layer;"): the copy sets that layer
with an L command before the label and the current layer again after it,
which is what the label means. Used by peer_roundtrip.sh and by the tests
that give klayout the sample files."""


def labels_with_layers(path, copy):
    """Writes the copy of the CIF file `path` to `copy` when it holds such
    labels; returns how many it changed (0: no copy written)."""
    text = open(path, encoding='latin-1').read()
    out, statement, depth, layer, changed = [], [], 0, None, 0

    def number(v):
        try:
            float(v)
            return True
        except ValueError:
            return False

    for ch in text:
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth = max(0, depth - 1)
        if ch != ';' or depth:
            statement.append(ch)
            continue
        s = ''.join(statement)
        statement = []
        words = s.split()
        if words and words[0] == 'L' and len(words) > 1:
            layer = words[1]
        elif words and words[0] == 'DS':
            layer = None
        elif len(words) >= 5 and words[0] == '94' and not number(words[4]):
            changed += 1
            s = ' L %s; 94 %s %s %s' % (words[4], words[1], words[2], words[3])
            if layer:
                s += '; L %s' % layer
            else:
                layer = words[4]
        out.append(s + ';')
    out.append(''.join(statement))
    if changed:
        open(copy, 'w', encoding='latin-1').write(''.join(out))
    return changed
