# Shows one BSAVE screen dump on the emulated MSX and takes a screenshot of it.
# Expects, set with -command before this script runs:
#   ::zuv_file      the BSAVE file (header + data from VRAM address 0)
#   ::zuv_regs      flat list of VDP register/value pairs for the screen mode
#   ::zuv_palette   file offset of the 16 palette words inside the file, or -1 for none
#   ::zuv_colors    number of palette words there
#   ::zuv_interleave 1 for the modes whose VRAM the VDP interleaves across its two banks
#   ::zuv_out       absolute name of the PNG screenshot to write

set throttle off

proc zuv_load {} {
    set fh [open $::zuv_file r]
    fconfigure $fh -translation binary
    set bytes [read $fh]
    close $fh
    binary scan $bytes cusus type start end
    set data [string range $bytes 7 end]
    set length [string length $data]
    if {$::zuv_interleave} {
        # Linear address a lives at physical ((a & 1) << 16) | (a >> 1) in these modes.
        binary scan $data cu* values
        set even {}
        set odd {}
        set i 0
        foreach v $values {
            if {$i & 1} { lappend odd $v } else { lappend even $v }
            incr i
        }
        set base [expr {$start >> 1}]
        debug write_block {physical VRAM} $base [binary format c* $even]
        debug write_block {physical VRAM} [expr {0x10000 + $base}] [binary format c* $odd]
    } else {
        debug write_block {physical VRAM} $start $data
    }
    if {$::zuv_palette >= 0} {
        binary scan [string range $bytes $::zuv_palette [expr {$::zuv_palette + 2 * $::zuv_colors - 1}]] su* words
        set i 0
        foreach w $words {
            set r [expr {($w >> 4) & 7}]
            set b [expr {$w & 7}]
            set g [expr {($w >> 8) & 7}]
            setcolor $i "$r$g$b"
            incr i
        }
    }
    foreach {reg value} $::zuv_regs {
        vdpreg $reg $value
    }
}

proc zuv_shoot {} {
    screenshot -raw -doublesize $::zuv_out
    exit
}

proc zuv_wait_boot {} {
    if {[reg pc] == 0x4011 || [reg pc] == 0x4010} {
        zuv_load
        set ::throttle on
        after time 0.1 { after frame { after frame zuv_shoot } }
    } else {
        after time 0.2 zuv_wait_boot
    }
}

set gamma 1.0
after time 0.2 zuv_wait_boot
