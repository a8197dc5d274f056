-- DFE export fixture (loaded on top of the empty POS schema). Business day 2024/01/31.
-- Register 01: 3 invoices (1200) in hour 12, 2 (800) in hour 18, a void in hour 13 (left out); items of kitchen
--   class NI: 150 counted, a negative-priced one and another class left out; checks last changed 18:45:10, one
--   check without a time. Still open (cycle only): check 2401310090 with an invoice of 300 at 20:15 and an NI
--   item of 40.
-- Register 02: one refund invoice of -50 in hour 9.
-- Register 03: only a void invoice (no register at all).
-- An invoice of the day before is never counted.

INSERT INTO INVOICE (OPDate, CheckNo, InvNo, InvAmt, DelMark, POSID, FileDate) VALUES
    ('2024-01-31', '2401310001', 'AB00000001', 400, '', '01', '2024-01-31 12:05:00'),
    ('2024-01-31', '2401310002', 'AB00000002', 500, '', '01', '2024-01-31 12:30:00'),
    ('2024-01-31', '2401310003', 'AB00000003', 300, '', '01', '2024-01-31 12:59:59'),
    ('2024-01-31', '2401310004', 'AB00000004', 999, 'X', '01', '2024-01-31 13:10:00'),
    ('2024-01-31', '2401310005', 'AB00000005', 350, '', '01', '2024-01-31 18:00:00'),
    ('2024-01-31', '2401310006', 'AB00000006', 450, '', '01', '2024-01-31 18:44:00'),
    (NULL,         '2401310090', 'AB00000007', 300, '', '01', '2024-01-31 20:15:00'),
    ('2024-01-31', '2401310010', 'AC00000001', -50, '', '02', '2024-01-31 09:03:00'),
    ('2024-01-31', '2401310020', 'AD00000001', 70, 'X', '03', '2024-01-31 11:00:00'),
    ('2024-01-30', '2401300001', 'AB00000000', 800, '', '01', '2024-01-30 12:00:00');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, POSID, FileDate) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', '12:10', '', '01', '2024-01-31 12:10:00'),
    ('2024-01-31', '2024-01-31', '2401310006', '18:45', '', '01', '2024-01-31 18:45:10'),
    ('2024-01-31', '2024-01-31', '2401310007', '18:50', 'X', '01', '2024-01-31 19:30:00'),
    ('2024-01-31', '2024-01-31', '2401310008', '12:00', '', '01', NULL),
    (NULL,         '2024-01-31', '2401310090', '',      '', '01', '2024-01-31 20:15:00'),
    ('2024-01-31', '2024-01-31', '2401310010', '09:05', '', '02', '2024-01-31 09:05:00');

INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType) VALUES
    ('2401310001', 'N001', '外帶餐盒', 100, 1, 100, 'NI'),
    ('2401310002', 'N002', '外帶飲料', 50, 1, 50, 'NI'),
    ('2401310002', 'N003', '外帶折扣', -20, 1, -20, 'NI'),
    ('2401310003', 'K001', '內用', 300, 1, 300, 'K'),
    ('2401310090', 'N001', '外帶餐盒', 40, 1, 40, 'NI');

INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OPDATE', '2024/01/31');
